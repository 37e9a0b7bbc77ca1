#!/usr/bin/python3
"""A private Dovecot POP3 server for tests and benchmarks.

Everything lives in a private temporary folder of its own, removed when it stops:
configuration, run and state folders, the passwd-file of users and their maildirs
(DIR/mail/USER/Maildir). Under root the folder belongs to "nobody", the user Dovecot's mail
processes run as (Dovecot refuses mail access as root). It listens on 127.0.0.1 only,
on two free ports: plain POP3 (STLS offered) and POP3S (implicit TLS). The certificate and key
are made by the caller (a test CA) and named with --cert and --key.

Once both ports accept connections it prints one line to stdout:
    READY pop3=PORT pop3s=PORT maildir=DIR/mail/%u/Maildir
and then runs until its stdin closes or it gets SIGTERM/SIGINT, when it stops Dovecot.

Messages are delivered by writing files into DIR/mail/USER/Maildir/new (see --user).

Usage: pop3_server.py --cert CERT --key KEY --user NAME:PASSWORD [--user ...] [--pop3s-port N]
"""
import argparse
import atexit
import shutil
import tempfile
import os
import pwd
import grp
import signal
import socket
import subprocess
import sys
import threading
import time


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, deadline):
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--user", action="append", default=[], help="NAME:PASSWORD")
    ap.add_argument("--pop3s-port", type=int, default=0,
                    help="fixed POP3S port; only inside a network namespace of the caller's own")
    ap.add_argument("--dovecot", default="/usr/sbin/dovecot")
    args = ap.parse_args()

    is_root = os.geteuid() == 0
    internal = "nobody" if is_root else pwd.getpwuid(os.geteuid()).pw_name
    pw = pwd.getpwnam(internal)
    uid, gid = pw.pw_uid, pw.pw_gid
    internal_group = grp.getgrgid(gid).gr_name
    root = tempfile.mkdtemp(prefix="vantrel-pop3-")
    atexit.register(shutil.rmtree, root, True)

    run_dir = os.path.join(root, "run")
    state_dir = os.path.join(root, "state")
    mail_root = os.path.join(root, "mail")
    for d in (run_dir, state_dir, mail_root):
        os.makedirs(d, exist_ok=True)
    os.chmod(run_dir, 0o755)

    users_file = os.path.join(root, "users")
    with open(users_file, "w") as f:
        for entry in args.user:
            name, _, password = entry.partition(":")
            f.write(f"{name}:{{PLAIN}}{password}::::::\n")
            # Maildir made now so the caller can deliver before the first login.
            md = os.path.join(mail_root, name, "Maildir")
            for sub in ("new", "cur", "tmp"):
                os.makedirs(os.path.join(md, sub), exist_ok=True)
    os.chmod(users_file, 0o600)
    if is_root:
        for dirpath, _, files in os.walk(root):
            os.chown(dirpath, uid, gid)
            for name in files:
                os.chown(os.path.join(dirpath, name), uid, gid)

    pop3_port = free_port()
    pop3s_port = args.pop3s_port or free_port()
    while pop3s_port == pop3_port:
        pop3s_port = free_port()

    dh = "/usr/share/dovecot/dh.pem"
    conf = os.path.join(root, "dovecot.conf")
    with open(conf, "w") as f:
        f.write(f"""
base_dir = {run_dir}
state_dir = {state_dir}
instance_name = vantrel-test-{os.getpid()}
log_path = {os.path.join(root, "dovecot.log")}
protocols = pop3
listen = 127.0.0.1
default_internal_user = {internal}
default_internal_group = {internal_group}
default_login_user = {internal}
first_valid_uid = {uid}
last_valid_uid = {uid}
first_valid_gid = {gid}
last_valid_gid = {gid}
mail_location = maildir:{mail_root}/%u/Maildir
disable_plaintext_auth = no
auth_mechanisms = plain login
# Tests try wrong passwords on purpose; no need to wait after each.
auth_failure_delay = 0
ssl = yes
ssl_cert = <{os.path.abspath(args.cert)}
ssl_key = <{os.path.abspath(args.key)}
ssl_min_protocol = TLSv1.2
{"ssl_dh = <" + dh if os.path.exists(dh) else ""}
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {users_file}
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={mail_root}/%u
}}
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {pop3_port}
  }}
  inet_listener pop3s {{
    address = 127.0.0.1
    port = {pop3s_port}
    ssl = yes
  }}
}}
service anvil {{
  chroot =
}}
service imap-urlauth-login {{
  chroot =
}}
service stats {{
  chroot =
}}
""")

    proc = subprocess.Popen([args.dovecot, "-F", "-c", conf], env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"},
                            stdin=subprocess.DEVNULL, stdout=sys.stderr, stderr=sys.stderr)

    def stop(*_):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    # sys.exit runs the atexit clean-up of the folder.
    signal.signal(signal.SIGTERM, lambda *_: (stop(), sys.exit(0)))
    signal.signal(signal.SIGINT, lambda *_: (stop(), sys.exit(0)))

    deadline = time.monotonic() + 30
    if not (wait_listening(pop3_port, proc, deadline) and wait_listening(pop3s_port, proc, deadline)):
        stop()
        log = os.path.join(root, "dovecot.log")
        if os.path.exists(log):
            sys.stderr.write(open(log).read())
        sys.stderr.write("pop3_server: dovecot did not start\n")
        return 1

    print(f"READY pop3={pop3_port} pop3s={pop3s_port} maildir={mail_root}/%u/Maildir", flush=True)

    # Stop when the caller goes away (stdin closed) or dovecot dies.
    def watch_stdin():
        try:
            while sys.stdin.read(4096):
                pass
        except Exception:
            pass
        stop()

    threading.Thread(target=watch_stdin, daemon=True).start()
    while proc.poll() is None:
        time.sleep(0.2)
    stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
