#!/usr/bin/python3
"""Local SMTP server for the mail tests and benchmarks (aiosmtpd).

Serve:  smtp_server.py --maildir DIR [--port 0] [--tls CERT KEY] [--starttls CERT KEY] [--auth USER:PASSWORD]
        Binds 127.0.0.1 (port 0 picks a free one), prints "PORT n" once listening, and saves every
        message it accepts as DIR/<n>.eml with its envelope in DIR/<n>.json.
        --tls: TLS from the first byte (SMTPS); --starttls: offers STARTTLS on a plain port.
Parse:  smtp_server.py --parse FILE
        Prints the message as JSON, read with Python's email package: headers decoded, text body,
        and each attachment's name, type, size and SHA-256; "header_8bit" names every header (of the
        message or of any MIME part) whose raw bytes are not 7-bit ASCII.
Run with /usr/bin/python3 (the system interpreter that has aiosmtpd).
"""
import argparse
import asyncio
import hashlib
import json
import os
import signal
import ssl
import sys


def parse(path):
    from email import policy
    from email.parser import BytesParser
    with open(path, "rb") as f:
        msg = BytesParser(policy=policy.default).parse(f)
    out = {
        "subject": str(msg.get("Subject", "")),
        "from": str(msg.get("From", "")),
        "reply_to": str(msg.get("Reply-To", "")),
        "to": str(msg.get("To", "")),
        "cc": str(msg.get("Cc", "")),
        "date": str(msg.get("Date", "")),
        "header_names": list(msg.keys()),
        "body": "",
        "html": "",
        "attachments": [],
    }
    plain = msg.get_body(preferencelist=("plain",))
    if plain is not None:
        out["body"] = plain.get_content()
    html = msg.get_body(preferencelist=("html",))
    if html is not None:
        out["html"] = html.get_content()
    for part in msg.iter_attachments():
        data = part.get_payload(decode=True) or b""
        out["attachments"].append({
            "filename": part.get_filename() or "",
            "type": part.get_content_type(),
            "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest(),
        })
    out["header_8bit"] = eight_bit_headers(path)
    json.dump(out, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")


def eight_bit_headers(path):
    """Headers whose raw bytes are not ASCII: parsed without decoding, 8-bit bytes stay escaped."""
    from email import policy
    from email.parser import BytesParser
    with open(path, "rb") as f:
        raw = BytesParser(policy=policy.compat32).parse(f)
    bad = []
    for part in raw.walk():
        for name, value in part._headers:
            if not (name.isascii() and str(value).isascii()):
                bad.append(name)
    return bad


def login_name(session):
    data = getattr(session, "auth_data", None)
    login = getattr(data, "login", None)
    if isinstance(login, bytes):
        login = login.decode()
    return login or ""


class SaveHandler:
    def __init__(self, maildir):
        self.maildir = maildir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.maildir, str(self.count))
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        info = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "login": login_name(session),
        }
        with open(base + ".json", "w") as f:
            json.dump(info, f)
        os.replace(base + ".eml.part", base + ".eml")
        return "250 Message accepted for delivery"


def make_context(cert, key):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx


def serve(args):
    from aiosmtpd.smtp import SMTP, AuthResult

    os.makedirs(args.maildir, exist_ok=True)
    handler = SaveHandler(args.maildir)
    implicit = make_context(*args.tls) if args.tls else None
    starttls = make_context(*args.starttls) if args.starttls else None
    user, password = (args.auth.split(":", 1) if args.auth else (None, None))

    def authenticator(server, session, envelope, mechanism, auth_data):
        login = getattr(auth_data, "login", None)
        secret = getattr(auth_data, "password", None)
        if isinstance(login, bytes):
            login = login.decode()
        if isinstance(secret, bytes):
            secret = secret.decode()
        if user is not None and login == user and secret == password:
            return AuthResult(success=True, auth_data=auth_data)
        # handled=False lets aiosmtpd answer 535; success=False alone leaves the client waiting.
        return AuthResult(success=False, handled=False)

    def factory():
        return SMTP(handler, data_size_limit=200 * 1024 * 1024, hostname="localhost",
                    tls_context=starttls, require_starttls=False,
                    auth_required=user is not None, auth_require_tls=False,
                    authenticator=authenticator if user is not None else None,
                    enable_SMTPUTF8=True)

    async def main():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(factory, host="127.0.0.1", port=args.port, ssl=implicit)
        port = server.sockets[0].getsockname()[1]
        print(f"PORT {port}", flush=True)
        stop = asyncio.Event()
        for sig in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(sig, stop.set)
        await stop.wait()
        server.close()

    asyncio.run(main())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--parse")
    p.add_argument("--maildir")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--auth")
    args = p.parse_args()
    if args.parse:
        parse(args.parse)
    elif args.maildir:
        serve(args)
    else:
        p.error("--maildir or --parse is required")


if __name__ == "__main__":
    main()
