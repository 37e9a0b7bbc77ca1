"""Local stand-ins for the Google Photos Library API and the Gmail API (with Google's OAuth 2
endpoints), flickr's REST, OAuth 1.0a and upload endpoints, and the Facebook Graph API, for the
cloud tests.

Usage: fake_services.py PICTURES_DIR   -- prints "port N" once listening on 127.0.0.1.
Pictures are served from PICTURES_DIR (JPEG files written by the test). The test steers the
server through POST /_control (JSON) and reads what it received from GET /_log.
"""
import base64
import email.parser
import email.policy
import email.message
import email.utils
import hashlib
import hmac
import json
import os
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GOOGLE_CLIENT = ("test-client.apps.example", "test-client-secret")
FLICKR_KEY = ("0123456789abcdef0123456789abcdef", "fedcba9876543210")
FACEBOOK_CLIENT = ("123456789012345", "0123456789abcdef0123456789abcdef")

lock = threading.Lock()
state = {
    "google_access": {"at-stored"},
    "google_refresh": {"rt-stored"},
    "codes": {},            # code -> (challenge, redirect_uri)
    "issued": 0,
    "nonjson": False,       # API answers with an HTML page
    "forge_state": False,   # the sign-in redirect carries another state
    "albums": [
        {"id": "alb1", "title": "Holiday 2026", "items": [
            {"id": "m1", "filename": "IMG_0001.JPG", "description": "Beach at noon", "picture": "beach.jpg"},
            {"id": "m2", "filename": "IMG_0002.JPG", "description": "", "picture": "hills.jpg"}]},
        {"id": "alb2", "title": "Garden", "items": []},
    ],
    "uploads": {},          # upload token -> bytes
    "flickr_tokens": {"fl-stored": "fl-stored-secret"},
    "flickr_request": {},   # request token -> (secret, callback)
    "flickr_uploads": [],
    "sets": [
        {"id": "72157", "title": "Summer", "description": "Sea and sand", "photos": ["5001", "5002"]},
        {"id": "72158", "title": "Winter", "description": "", "photos": []},
    ],
    "photos": {
        "5001": {"title": "beach", "description": "Our beach", "tags": ["sea", "sand"],
                 "location": ("43.296482", "5.36978"), "picture": "beach.jpg"},
        "5002": {"title": "hills", "description": "", "tags": [], "location": None, "picture": "notapicture.txt"},
    },
    "facebook_access": {"fb-stored"},
    "gmail_count": 12,      # inbox size; message 0 is the newest
    "gmail_refuse_send": False,
    "gmail_sent": [],       # what messages.send received, read back with the email package
    "log": [],
}
pictures_dir = sys.argv[1] if len(sys.argv) > 1 else "."


def pct(s):
    return urllib.parse.quote(s, safe="-._~")


def oauth1_signature(method, url, params, consumer_secret, token_secret):
    pairs = sorted((pct(k), pct(v)) for k, v in params if k != "oauth_signature")
    norm = "&".join(f"{k}={v}" for k, v in pairs)
    base = "&".join([method.upper(), pct(url), pct(norm)])
    key = (pct(consumer_secret) + "&" + pct(token_secret)).encode()
    return base64.b64encode(hmac.new(key, base.encode(), hashlib.sha1).digest()).decode()


def inbox_message(i):
    """Inbox message i (0 is the newest): message 0 has two recipients and no copy; message 1 a
    non-ASCII subject, a copy recipient and two attachments, one named to climb out of a folder."""
    m = email.message.EmailMessage()
    m["From"] = f"Sender {i} <sender{i}@example.org>"
    m["Date"] = email.utils.formatdate(1790000000 - i * 3600)
    m["Message-ID"] = f"<msg{i}@example.org>"
    if i == 0:
        m["To"] = "a@x, b@y"
        m["Subject"] = "Two recipients"
        m.set_content("Hello both\nsecond line\n")
    elif i == 1:
        m["To"] = "me@gmail.example"
        m["Cc"] = "Carol <carol@example.org>, dave@example.org"
        m["Reply-To"] = "replies@example.org"
        m["Subject"] = "Fotos vom Strand \u00e4\u00f6\u00fc \u2014 \u65e5\u672c"
        m.set_content("Siehe Anhang \u00e4\u00f6\u00fc\n")
        m.add_attachment(b"\xff\xd8\xff\xe0fake jpeg", maintype="image", subtype="jpeg", filename="strand.jpg")
        m.add_attachment(b"#!/bin/sh\necho owned\n", maintype="application", subtype="octet-stream",
                         filename="../../evil.sh")
    else:
        m["To"] = "me@gmail.example"
        m["Subject"] = f"Message {i}"
        m.set_content(f"Body of message {i}\n")
    return m.as_bytes(policy=email.policy.SMTP)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; without this a kept-alive client waits out a
    # delayed acknowledgement on every answer.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    # ---- plumbing
    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def send(self, status, payload, ctype="application/json", headers=None):
        if isinstance(payload, (dict, list)):
            payload = json.dumps(payload).encode()
        elif isinstance(payload, str):
            payload = payload.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(payload)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(payload)

    def record(self, extra=None):
        entry = {"method": self.command, "path": self.path,
                 "authorization": self.headers.get("Authorization", ""),
                 "headers": {k: v for k, v in self.headers.items()}}
        entry.update(extra or {})
        with lock:
            state["log"].append(entry)

    def bearer(self):
        auth = self.headers.get("Authorization", "")
        return auth[7:] if auth.startswith("Bearer ") else ""

    def picture(self, name):
        path = os.path.join(pictures_dir, os.path.basename(name))
        with open(path, "rb") as f:
            data = f.read()
        self.send(200, data, "image/jpeg" if name.endswith(".jpg") else "text/plain")

    def me(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    # ---- dispatch
    def do_GET(self):
        self.route("GET", b"")

    def do_POST(self):
        self.route("POST", self.body())

    def route(self, method, body):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        p = url.path
        if p == "/_control":
            with lock:
                state.update(json.loads(body or b"{}"))
                for key in ("google_access", "google_refresh"):
                    state[key] = set(state[key])
            return self.send(200, {"ok": True})
        if p == "/_log":
            with lock:
                return self.send(200, state["log"])
        self.record({"query": dict(query), "body_length": len(body)})
        if p.startswith("/img/"):
            return self.picture(p[len("/img/"):].split("=")[0])
        if p.startswith("/google/"):
            return self.google(method, p[len("/google"):], dict(query), body)
        if p.startswith("/flickr/"):
            return self.flickr(method, p[len("/flickr"):], query, body)
        if p.startswith("/facebook/"):
            return self.facebook(method, p[len("/facebook"):], dict(query), body)
        if p == "/_gmail_sent":
            with lock:
                return self.send(200, state["gmail_sent"])
        if p.startswith("/gmail/gmail/v1/users/me/"):
            return self.gmail(method, p[len("/gmail/gmail/v1/users/me"):], query, body)
        self.send(404, {"error": "not found"})

    # ---- Google
    def google(self, method, p, q, body):
        if p == "/auth":
            if q.get("client_id") != GOOGLE_CLIENT[0] or q.get("response_type") != "code" \
                    or q.get("code_challenge_method") != "S256" or not q.get("code_challenge"):
                return self.send(400, "bad authorization request", "text/plain")
            with lock:
                state["issued"] += 1
                code = f"4/code-{state['issued']}"
                state["codes"][code] = (q["code_challenge"], q.get("redirect_uri"))
                forge = state["forge_state"]
            target = q["redirect_uri"] + "?" + urllib.parse.urlencode(
                {"code": code, "state": "forged" if forge else q.get("state", ""), "scope": q.get("scope", "")})
            return self.send(302, "", "text/plain", {"Location": target})
        if p == "/token":
            f = dict(urllib.parse.parse_qsl(body.decode()))
            if (f.get("client_id"), f.get("client_secret")) != GOOGLE_CLIENT:
                return self.send(401, {"error": "invalid_client", "error_description": "The OAuth client was not found."})
            with lock:
                if f.get("grant_type") == "authorization_code":
                    entry = state["codes"].pop(f.get("code", ""), None)
                    verifier = f.get("code_verifier", "")
                    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
                    if not entry or entry[0] != challenge or entry[1] != f.get("redirect_uri"):
                        return self.send(400, {"error": "invalid_grant", "error_description": "Bad code or verifier."})
                    refresh = f"rt-{state['issued']}"
                    state["google_refresh"].add(refresh)
                elif f.get("grant_type") == "refresh_token":
                    if f.get("refresh_token") not in state["google_refresh"]:
                        return self.send(400, {"error": "invalid_grant", "error_description": "Token has been expired or revoked."})
                    refresh = None
                else:
                    return self.send(400, {"error": "unsupported_grant_type"})
                state["issued"] += 1
                access = f"at-{state['issued']}"
                state["google_access"].add(access)
            answer = {"access_token": access, "expires_in": 3599, "token_type": "Bearer",
                      "scope": "https://www.googleapis.com/auth/photoslibrary.appendonly"}
            if refresh:
                answer["refresh_token"] = refresh
            return self.send(200, answer)
        # Library API
        with lock:
            authorised = self.bearer() in state["google_access"]
            nonjson = state["nonjson"]
        if not authorised:
            return self.send(401, {"error": {"code": 401, "message": "Request had invalid authentication credentials.",
                                             "status": "UNAUTHENTICATED"}})
        if nonjson:
            return self.send(200, "<html><body>Service Unavailable</body></html>", "text/html; charset=utf-8")
        if p == "/v1/albums" and method == "GET":
            with lock:
                albums = [{"id": a["id"], "title": a["title"], "mediaItemsCount": str(len(a["items"])),
                           "productUrl": "https://photos.example/a"} for a in state["albums"]]
            return self.send(200, {"albums": albums} if albums else {})
        if p == "/v1/mediaItems:search" and method == "POST":
            req = json.loads(body)
            with lock:
                album = next((a for a in state["albums"] if a["id"] == req.get("albumId")), None)
                items = [] if album is None else [
                    {"id": i["id"], "filename": i["filename"], "description": i["description"],
                     "baseUrl": f"{self.me()}/img/{i['picture']}", "mimeType": "image/jpeg"} for i in album["items"]]
            return self.send(200, {"mediaItems": items} if items else {})
        if p == "/v1/uploads" and method == "POST":
            if self.headers.get("X-Goog-Upload-Protocol") != "raw" or not body:
                return self.send(400, {"error": {"code": 400, "message": "Bad upload."}})
            with lock:
                token = f"upload-{len(state['uploads']) + 1}"
                state["uploads"][token] = body
            return self.send(200, token, "text/plain")
        if p == "/v1/mediaItems:batchCreate" and method == "POST":
            req = json.loads(body)
            results = []
            with lock:
                album = next(a for a in state["albums"] if a["id"] == req["albumId"])
                for n in req["newMediaItems"]:
                    data = state["uploads"].get(n["simpleMediaItem"]["uploadToken"])
                    if data is None:
                        results.append({"status": {"code": 3, "message": "Bad upload token"}})
                        continue
                    item = {"id": f"m{len(album['items']) + 100}", "filename": n["simpleMediaItem"]["fileName"],
                            "description": n.get("description", ""), "picture": "beach.jpg", "bytes": len(data)}
                    album["items"].append(item)
                    results.append({"uploadToken": n["simpleMediaItem"]["uploadToken"],
                                    "status": {"message": "Success"},
                                    "mediaItem": {"id": item["id"], "filename": item["filename"],
                                                  "description": item["description"],
                                                  "baseUrl": f"{self.me()}/img/beach.jpg"}})
            return self.send(200, {"newMediaItemResults": results})
        return self.send(404, {"error": {"code": 404, "message": "Not found"}})

    # ---- Gmail
    def gmail(self, method, p, query, body):
        with lock:
            authorised = self.bearer() in state["google_access"]
            count = state["gmail_count"]
            refuse = state["gmail_refuse_send"]
        if not authorised:
            return self.send(401, {"error": {"code": 401, "message": "Request had invalid authentication credentials.",
                                             "status": "UNAUTHENTICATED"}})
        if p == "/profile" and method == "GET":
            return self.send(200, {"emailAddress": "me@gmail.example", "messagesTotal": count,
                                   "threadsTotal": count, "historyId": "1000"})
        if p == "/messages" and method == "GET":
            q = dict(query)
            if [v for k, v in query if k == "labelIds"] != ["INBOX"]:
                return self.send(400, {"error": {"code": 400, "message": "Only the inbox is served here."}})
            n = min(int(q.get("maxResults", "100")), 500, count)
            ids = [{"id": f"m{i:04x}", "threadId": f"t{i:04x}"} for i in range(n)]
            answer = {"resultSizeEstimate": count}
            if ids:
                answer["messages"] = ids
            if n < count:
                answer["nextPageToken"] = "page-2"
            return self.send(200, answer)
        if p.startswith("/messages/") and method == "GET" and p != "/messages/send":
            mid = p[len("/messages/"):]
            try:
                i = int(mid[1:], 16)
            except ValueError:
                i = -1
            if not mid.startswith("m") or not 0 <= i < count:
                return self.send(404, {"error": {"code": 404, "message": "Requested entity was not found."}})
            if dict(query).get("format") != "raw":
                return self.send(400, {"error": {"code": 400, "message": "This stand-in serves format=raw only."}})
            raw = inbox_message(i)
            return self.send(200, {"id": mid, "threadId": f"t{i:04x}", "labelIds": ["INBOX"],
                                   "internalDate": str(1790000000000 - i * 3600000), "sizeEstimate": len(raw),
                                   "raw": base64.urlsafe_b64encode(raw).decode().rstrip("=")})
        if p == "/messages/send" and method == "POST":
            if refuse:
                return self.send(400, {"error": {"code": 400, "message": "Invalid To header", "status": "INVALID_ARGUMENT"}})
            req = json.loads(body)
            encoded = req["raw"]
            raw = base64.urlsafe_b64decode(encoded + "=" * (-len(encoded) % 4))
            msg = email.parser.BytesParser(policy=email.policy.default).parsebytes(raw)
            text = msg.get_body(preferencelist=("plain",))
            sent = {"from": str(msg.get("From", "")), "to": str(msg.get("To", "")), "cc": str(msg.get("Cc", "")),
                    "subject": str(msg.get("Subject", "")),
                    "body": text.get_content().replace("\r\n", "\n") if text is not None else "",
                    "attachments": [{"name": a.get_filename(), "size": len(a.get_payload(decode=True) or b""),
                                     "sha256": hashlib.sha256(a.get_payload(decode=True) or b"").hexdigest()}
                                    for a in msg.iter_attachments()],
                    "defects": len(msg.defects)}
            with lock:
                state["gmail_sent"].append(sent)
            return self.send(200, {"id": f"s{len(state['gmail_sent'])}", "threadId": "ts", "labelIds": ["SENT"]})
        return self.send(404, {"error": {"code": 404, "message": "Not found"}})

    # ---- flickr
    def flickr_check(self, method, path, params, token_secret):
        sig = dict(params).get("oauth_signature", "")
        expected = oauth1_signature(method, self.me() + "/flickr" + path, params, FLICKR_KEY[1], token_secret)
        return dict(params).get("oauth_consumer_key") == FLICKR_KEY[0] and hmac.compare_digest(sig, expected)

    def flickr(self, method, p, query, body):
        params = list(query)
        if method == "POST" and self.headers.get("Content-Type", "").startswith("application/x-www-form-urlencoded"):
            params += urllib.parse.parse_qsl(body.decode(), keep_blank_values=True)
        d = dict(params)
        if p == "/services/oauth/request_token":
            if not self.flickr_check(method, p, params, ""):
                return self.send(401, "oauth_problem=signature_invalid", "text/plain")
            with lock:
                state["flickr_request"]["req-token"] = ("req-secret", d.get("oauth_callback", ""))
            return self.send(200, "oauth_callback_confirmed=true&oauth_token=req-token&oauth_token_secret=req-secret",
                             "text/plain")
        if p == "/services/oauth/authorize":
            with lock:
                secret, callback = state["flickr_request"].get(d.get("oauth_token"), ("", ""))
            if not callback:
                return self.send(400, "unknown request token", "text/plain")
            sep = "&" if "?" in callback else "?"
            return self.send(302, "", "text/plain",
                             {"Location": callback + sep + "oauth_token=req-token&oauth_verifier=ver-123"})
        if p == "/services/oauth/access_token":
            if d.get("oauth_token") != "req-token" or d.get("oauth_verifier") != "ver-123" \
                    or not self.flickr_check(method, p, params, "req-secret"):
                return self.send(401, "oauth_problem=token_rejected", "text/plain")
            with lock:
                state["flickr_tokens"]["fl-new"] = "fl-new-secret"
            return self.send(200, "fullname=Test%20User&oauth_token=fl-new&oauth_token_secret=fl-new-secret"
                                  "&user_nsid=12345%40N01&username=tester", "text/plain")
        if p == "/services/upload/":
            msg = email.parser.BytesParser().parsebytes(
                b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
            fields, photo = [], None
            for part in msg.get_payload():
                name = part.get_param("name", header="content-disposition")
                if name == "photo":
                    photo = part.get_payload(decode=True)
                else:
                    fields.append((name, part.get_payload(decode=True).decode()))
            secret = state["flickr_tokens"].get(dict(fields).get("oauth_token"))
            if secret is None or not self.flickr_check("POST", p, fields, secret) or not photo:
                return self.send(200, '<rsp stat="fail"><err code="96" msg="Invalid signature" /></rsp>', "text/xml")
            with lock:
                state["flickr_uploads"].append({"fields": dict(fields), "bytes": len(photo)})
                pid = str(6000 + len(state["flickr_uploads"]))
                state["photos"][pid] = {"title": dict(fields).get("title", ""), "description": dict(fields).get("description", ""),
                                        "tags": [], "location": None, "picture": "beach.jpg"}
            return self.send(200, f'<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="ok">\n<photoid>{pid}</photoid>\n</rsp>',
                             "text/xml")
        if p == "/services/rest/":
            with lock:
                secret = state["flickr_tokens"].get(d.get("oauth_token"))
            if secret is None:
                return self.send(200, {"stat": "fail", "code": 98, "message": "Invalid auth token"})
            if not self.flickr_check(method, p, params, secret):
                return self.send(200, {"stat": "fail", "code": 96, "message": "Invalid signature"})
            return self.send(200, self.flickr_method(d))
        return self.send(404, "not found", "text/plain")

    def flickr_method(self, d):
        m = d.get("method")
        with lock:
            photos = state["photos"]
            if m == "flickr.test.login":
                return {"user": {"id": "12345@N01", "username": {"_content": "tester"}}, "stat": "ok"}
            if m == "flickr.photosets.getList":
                return {"photosets": {"photoset": [
                    {"id": s["id"], "title": {"_content": s["title"]}, "description": {"_content": s["description"]}}
                    for s in state["sets"]]}, "stat": "ok"}
            if m == "flickr.photosets.getPhotos":
                s = next((s for s in state["sets"] if s["id"] == d.get("photoset_id")), None)
                if s is None:
                    return {"stat": "fail", "code": 1, "message": "Photoset not found"}
                return {"photoset": {"id": s["id"], "photo": [{"id": pid, "title": photos[pid]["title"]} for pid in s["photos"]]},
                        "stat": "ok"}
            photo = photos.get(d.get("photo_id", ""))
            if m == "flickr.photosets.addPhoto":
                s = next(s for s in state["sets"] if s["id"] == d.get("photoset_id"))
                s["photos"].append(d["photo_id"])
                return {"stat": "ok"}
            if photo is None:
                return {"stat": "fail", "code": 1, "message": "Photo not found"}
            if m == "flickr.photos.getInfo":
                return {"photo": {"id": d["photo_id"], "title": {"_content": photo["title"]},
                                  "description": {"_content": photo["description"]}}, "stat": "ok"}
            if m == "flickr.tags.getListPhoto":
                return {"photo": {"id": d["photo_id"], "tags": {"tag": [{"raw": t, "_content": t} for t in photo["tags"]]}},
                        "stat": "ok"}
            if m == "flickr.photos.geo.getLocation":
                if not photo["location"]:
                    return {"stat": "fail", "code": 2, "message": "Photo has no location information."}
                return {"photo": {"id": d["photo_id"], "location": {"latitude": photo["location"][0],
                                                                     "longitude": photo["location"][1]}}, "stat": "ok"}
            if m == "flickr.photos.getSizes":
                return {"sizes": {"size": [
                    {"label": "Thumbnail", "source": f"{self.me()}/img/thumb-{photo['picture']}"},
                    {"label": "Original", "source": f"{self.me()}/img/{photo['picture']}"}]}, "stat": "ok"}
        return {"stat": "fail", "code": 112, "message": f"Method \"{m}\" not found"}

    # ---- Facebook
    def facebook(self, method, p, q, body):
        with lock:
            ok = self.bearer() in state["facebook_access"]
        if not ok:
            return self.send(400, {"error": {"message": "Invalid OAuth access token.", "type": "OAuthException", "code": 190}})
        if p == "/me":
            return self.send(200, {"id": "1001", "name": "Test User"})
        if p == "/me/albums":
            return self.send(200, {"data": [{"id": "fa1", "name": "Trip", "updated_time": "2026-05-01T10:20:30+0000",
                                             "cover_photo": {"source": f"{self.me()}/img/hills.jpg"}}]})
        if p == "/fa1/photos" and method == "GET":
            return self.send(200, {"data": [{"id": "fp1", "name": "", "created_time": "2026-05-02T08:00:00+0000",
                                             "images": [{"source": f"{self.me()}/img/beach.jpg"}]}]})
        if p == "/fa1/photos" and method == "POST":
            return self.send(200, {"id": "fp2", "post_id": "1001_fp2"})
        if p == "/me/feed":
            return self.send(200, {"data": [{"message": "", "story": "Test User added a photo.",
                                             "created_time": "2026-05-03T09:30:00+0000", "from": {"name": "Test User"},
                                             "likes": {"data": [], "summary": {"total_count": 3}}}]})
        if p == "/me/friends":
            return self.send(200, {"data": [], "summary": {"total_count": 0}})
        return self.send(404, {"error": {"message": "Unknown path", "code": 803}})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(f"port {server.server_address[1]}", flush=True)
server.serve_forever()
