"""Local stand-ins for the Google Photos Library API and the Gmail API (with Google's OAuth 2
endpoints), flickr's REST, OAuth 1.0a and upload endpoints, and the Facebook Graph API, for the
cloud tests.

Usage: fake_services.py PICTURES_DIR   -- prints "port N" once listening on 127.0.0.1.
Pictures are served from PICTURES_DIR (JPEG files written by the test). The test steers the
server through POST /_control (JSON) and reads what it received from GET /_log.

The answers follow each service's own reference pages (named at each answer), not the client:
pages with next-page tokens (Google albums and media items, Gmail lists) or page numbers (flickr
sets), page sizes capped as documented, access tokens that run out after a number of requests,
403 answers with Google's documented error body, accounts whose albums were made by another
application (the Library API lists only what the calling application created, since 31 March
2025) or that hold none, flickr "fail" answers and videos, a reader that takes uploads slowly, a
token endpoint that does not answer until released, and Facebook's sign-in and code exchange.
"""
import time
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
token_release = threading.Event()
state = {
    "token_life": 0,        # requests an issued Google access token serves (0: unlimited)
    "token_uses": {},       # access token -> requests left
    "token_hang": False,    # the token endpoints take the request and do not answer until released
    "deny": False,          # the user refuses access on the sign-in page (error=access_denied)
    "forbid": None,         # API answers 403 with this documented reason: "disabled", "scope", "quota"
    "slow_read_bps": 0,     # upload bodies are read at this many bytes per second (0: at once)
    "batch_fail": False,    # mediaItems:batchCreate answers with a failed item status
    "page_cap": 0,          # the most items a page holds, below the documented maximum (0: none)
    "flickr_upload_fail": None,   # {"code": 5, "msg": "Filetype was not recognised"}
    "flickr_addphoto_fail": False,
    "fb_registered": "",    # the redirect address registered with the Facebook application
    "fb_codes": {},
    "gmail_media_sent": 0,  # messages that came through the media upload address
    "google_access": {"at-stored"},
    "google_refresh": {"rt-stored"},
    "codes": {},            # code -> (challenge, redirect_uri)
    "issued": 0,
    "nonjson": False,       # API answers with an HTML page ("array": with a JSON array)
    "delay_ms": 0,          # every answer waits this long, as over a distant line
    "endless_pages": False, # Google lists answer every page empty, with yet another nextPageToken
    "endless_served": 0,
    "forge_state": False,   # the sign-in redirect carries another state
    # "app": made by this application (listed); other albums were made elsewhere (never listed).
    "albums": [
        {"id": "alb1", "title": "Holiday 2026", "app": True, "items": [
            {"id": "m1", "filename": "IMG_0001.JPG", "description": "Beach at noon", "picture": "beach.jpg"},
            {"id": "m2", "filename": "IMG_0002.JPG", "description": "", "picture": "hills.jpg"}]},
        {"id": "alb2", "title": "Garden", "app": True, "items": []},
    ],
    "uploads": {},          # upload token -> bytes
    "flickr_tokens": {"fl-stored": "fl-stored-secret"},
    "flickr_request": {},   # request token -> (secret, callback)
    "flickr_uploads": [],
    "sets": [
        {"id": "72157", "title": "Summer", "description": "Sea and sand", "photos": ["5001", "5003", "5002"]},
        {"id": "72158", "title": "Winter", "description": "", "photos": []},
    ],
    "photos": {
        "5001": {"title": "beach", "description": "Our beach", "tags": ["sea", "sand"],
                 "location": ("43.296482", "5.36978"), "picture": "beach.jpg"},
        "5002": {"title": "hills", "description": "", "tags": [], "location": None, "picture": "notapicture.txt"},
        "5003": {"title": "waves", "description": "A film", "tags": [], "location": None, "picture": "beach.jpg",
                 "media": "video"},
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
        if not n:
            return b""
        with lock:
            bps = state["slow_read_bps"]
        if not bps or n < 64 * 1024:
            return self.rfile.read(n)
        # A slow reader: a tenth of a second's worth at a time.
        out = bytearray()
        step = max(1024, bps // 10)
        while len(out) < n:
            chunk = self.rfile.read(min(step, n - len(out)))
            if not chunk:
                break
            out += chunk
            time.sleep(0.1)
        return bytes(out)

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
        if not os.path.isfile(path):
            return self.send(404, "not found", "text/plain")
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

    def do_PUT(self):
        self.route("PUT", self.body())

    def route(self, method, body):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        p = url.path
        if p == "/_control":
            with lock:
                update = json.loads(body or b"{}")
                state.update(update)
                for key in ("google_access", "google_refresh", "facebook_access"):
                    state[key] = set(state[key])
                if "big_set" in update:
                    # A set of that many photos; every hundredth item from the fiftieth is a video.
                    n = update["big_set"]
                    pids = []
                    for i in range(n):
                        pid = str(100000 + i)
                        state["photos"][pid] = {"title": f"photo {i:03d}", "description": f"number {i}", "tags": [],
                                                "location": None, "picture": "beach.jpg",
                                                "media": "video" if i % 100 == 50 else "photo"}
                        pids.append(pid)
                    state["sets"].append({"id": "72160", "title": "Everything", "description": f"{n} items",
                                          "photos": pids})
                if "token_hang" in update:
                    (token_release.clear if update["token_hang"] else token_release.set)()
            return self.send(200, {"ok": True})
        if p == "/_log":
            with lock:
                return self.send(200, state["log"])
        self.record({"query": dict(query), "body_length": len(body)})
        with lock:
            delay = state["delay_ms"]
        if delay:
            time.sleep(delay / 1000)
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
        if p == "/gmail/upload/gmail/v1/users/me/messages/send":
            return self.gmail(method, "/upload/messages/send", query, body)
        self.send(404, {"error": "not found"})

    # ---- Google
    def google_error(self, status, api="Photos Library API", host="photoslibrary.googleapis.com"):
        """Google's error body (cloud.google.com/apis/design/errors, "Error model"; the 403 texts
        as the Photos Library and Gmail APIs send them)."""
        if status == 401:
            return self.send(401, {"error": {"code": 401, "message": "Request had invalid authentication credentials. "
                                             "Expected OAuth 2 access token, login cookie or other valid authentication "
                                             "credential.", "status": "UNAUTHENTICATED"}})
        with lock:
            why = state["forbid"]
        reasons = {
            "disabled": (f"{api} has not been used in project 123456789012 before or it is disabled. "
                         f"Enable it by visiting https://console.developers.google.com/apis/api/{host}"
                         "/overview?project=123456789012 then retry.", "PERMISSION_DENIED",
                         "SERVICE_DISABLED"),
            "scope": ("Request had insufficient authentication scopes.", "PERMISSION_DENIED",
                      "ACCESS_TOKEN_SCOPE_INSUFFICIENT"),
            "quota": ("Quota exceeded for quota metric 'All requests' and limit 'All requests per day' of service "
                      f"'{host}'.", "RESOURCE_EXHAUSTED", "RATE_LIMIT_EXCEEDED"),
        }
        message, status_text, reason = reasons[why]
        code = 429 if why == "quota" else 403
        return self.send(code, {"error": {"code": code, "message": message, "status": status_text, "details": [
            {"@type": "type.googleapis.com/google.rpc.ErrorInfo", "reason": reason,
             "domain": "googleapis.com"}]}})

    def google_authorised(self):
        """The bearer token is one we issued and still has requests left."""
        token = self.bearer()
        with lock:
            if token not in state["google_access"]:
                return False
            left = state["token_uses"].get(token)
            if left is not None:
                if left <= 0:
                    state["google_access"].discard(token)
                    return False
                state["token_uses"][token] = left - 1
            return True

    def hang_token(self):
        """The token endpoint that does not answer: it holds the request until released."""
        with lock:
            hang = state["token_hang"]
        if hang:
            token_release.wait(120)

    def google(self, method, p, q, body):
        if p == "/auth":
            # developers.google.com/identity/protocols/oauth2/native-app, step 2 and "Handling the
            # OAuth 2.0 server response": the browser goes to redirect_uri?code=...&state=...
            # (or ?error=access_denied&state=...).
            if q.get("client_id") != GOOGLE_CLIENT[0] or q.get("response_type") != "code" \
                    or q.get("code_challenge_method") != "S256" or not q.get("code_challenge"):
                return self.send(400, "bad authorization request", "text/plain")
            with lock:
                state["issued"] += 1
                code = f"4/code-{state['issued']}"
                state["codes"][code] = (q["code_challenge"], q.get("redirect_uri"))
                forge = state["forge_state"]
                deny = state["deny"]
            answer = {"error": "access_denied"} if deny else {"code": code, "scope": q.get("scope", "")}
            answer["state"] = "forged" if forge else q.get("state", "")
            target = q["redirect_uri"] + "?" + urllib.parse.urlencode(answer)
            return self.send(302, "", "text/plain", {"Location": target})
        if p == "/token":
            # Same page, step 5 "Exchange authorization code for refresh and access tokens", and
            # "Refreshing an access token": JSON with access_token, expires_in, token_type, scope,
            # refresh_token (exchange only); errors as {"error": ..., "error_description": ...}.
            self.hang_token()
            f = dict(urllib.parse.parse_qsl(body.decode()))
            if (f.get("client_id"), f.get("client_secret")) != GOOGLE_CLIENT:
                return self.send(401, {"error": "invalid_client", "error_description": "The OAuth client was not found."})
            with lock:
                if f.get("grant_type") == "authorization_code":
                    entry = state["codes"].pop(f.get("code", ""), None)
                    verifier = f.get("code_verifier", "")
                    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
                    if not entry or entry[0] != challenge or entry[1] != f.get("redirect_uri"):
                        return self.send(400, {"error": "invalid_grant", "error_description": "Bad Request"})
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
                if state["token_life"]:
                    state["token_uses"][access] = state["token_life"]
            answer = {"access_token": access, "expires_in": 3599, "token_type": "Bearer",
                      "scope": "https://www.googleapis.com/auth/photoslibrary.appendonly"}
            if refresh:
                answer["refresh_token"] = refresh
            return self.send(200, answer)
        # Library API
        if not self.google_authorised():
            return self.google_error(401)
        with lock:
            nonjson = state["nonjson"]
            forbid = state["forbid"]
            cap = state["page_cap"]
        if forbid:
            return self.google_error(403)
        if nonjson == "array":
            return self.send(200, [])
        if nonjson:
            return self.send(200, "<html><body>Service Unavailable</body></html>", "text/html; charset=utf-8")
        if state["endless_pages"] and ((p == "/v1/albums" and method == "GET") or p == "/v1/mediaItems:search"):
            # A service gone wrong: nothing on the page, and always a further page.
            with lock:
                state["endless_served"] += 1
                n = state["endless_served"]
            return self.send(200, {"nextPageToken": f"more-{n}"})
        if p == "/v1/albums" and method == "GET":
            # developers.google.com/photos/library/reference/rest/v1/albums/list: pageSize default
            # 20, at most 50; {"albums": [...], "nextPageToken": "..."}; since 31 March 2025 only
            # the albums the calling application created.
            size = min(int(q.get("pageSize") or 20), 50, cap or 50)
            start = int(q.get("pageToken") or 0)
            with lock:
                mine = [a for a in state["albums"] if a.get("app")]
                albums = [{"id": a["id"], "title": a["title"], "mediaItemsCount": str(len(a["items"])),
                           "productUrl": f"https://photos.google.com/lr/album/{a['id']}", "isWriteable": True,
                           "coverPhotoBaseUrl": f"{self.me()}/img/beach.jpg"} for a in mine[start:start + size]]
            answer = {"albums": albums} if albums else {}
            if start + size < len(mine):
                answer["nextPageToken"] = str(start + size)
            return self.send(200, answer)
        if p == "/v1/albums" and method == "POST":
            # albums/create: {"album": {"title": ...}} -> the new Album.
            req = json.loads(body)
            title = req.get("album", {}).get("title", "")
            if not title:
                return self.send(400, {"error": {"code": 400, "message": "Invalid album title.", "status": "INVALID_ARGUMENT"}})
            with lock:
                album = {"id": f"alb-new-{len(state['albums']) + 1}", "title": title, "app": True, "items": []}
                state["albums"].append(album)
            return self.send(200, {"id": album["id"], "title": title,
                                   "productUrl": f"https://photos.google.com/lr/album/{album['id']}",
                                   "isWriteable": True})
        if p == "/v1/mediaItems:search" and method == "POST":
            # mediaItems/search: pageSize default 25, at most 100; {"mediaItems": [...],
            # "nextPageToken": "..."}; an album the application did not create is refused.
            req = json.loads(body)
            size = min(int(req.get("pageSize") or 25), 100, cap or 100)
            start = int(req.get("pageToken") or 0)
            with lock:
                album = next((a for a in state["albums"] if a["id"] == req.get("albumId")), None)
                if album is not None and not album.get("app"):
                    return self.send(403, {"error": {"code": 403, "message": "The caller does not have permission",
                                                     "status": "PERMISSION_DENIED"}})
                all_items = [] if album is None else album["items"]
                items = [{"id": i["id"], "filename": i["filename"], "description": i["description"],
                          "productUrl": f"https://photos.google.com/lr/photo/{i['id']}",
                          "baseUrl": f"{self.me()}/img/{i['picture']}", "mimeType": "image/jpeg",
                          "mediaMetadata": {"creationTime": "2026-05-01T10:20:30Z", "width": "320", "height": "200",
                                            "photo": {}}} for i in all_items[start:start + size]]
                more = start + size < len(all_items)
            answer = {"mediaItems": items} if items else {}
            if more:
                answer["nextPageToken"] = str(start + size)
            return self.send(200, answer)
        if p == "/v1/uploads" and method == "POST" and (q.get("upload_id") or
                                                       self.headers.get("X-Goog-Upload-Protocol") == "resumable"):
            # guides/resumable-uploads: "start" (X-Goog-Upload-Raw-Size) answers with
            # X-Goog-Upload-URL and X-Goog-Upload-Chunk-Granularity; each "upload" names its
            # X-Goog-Upload-Offset; "upload, finalize" answers with the upload token.
            command = self.headers.get("X-Goog-Upload-Command", "")
            with lock:
                sessions = state.setdefault("upload_sessions", {})
                if command == "start":
                    sid = f"s{len(sessions) + 1}"
                    sessions[sid] = {"size": int(self.headers.get("X-Goog-Upload-Raw-Size") or 0), "data": b""}
                    return self.send(200, "", "text/plain", {
                        "X-Goog-Upload-Status": "active",
                        "X-Goog-Upload-URL": f"{self.me()}/google/v1/uploads?upload_id={sid}&upload_protocol=resumable",
                        "X-Goog-Upload-Chunk-Granularity": "262144"})
                session = sessions.get(q.get("upload_id", ""))
                if session is not None and command == "query":
                    # "Resuming an upload": how many bytes the session holds.
                    return self.send(200, "", "text/plain", {
                        "X-Goog-Upload-Status": "active",
                        "X-Goog-Upload-Size-Received": str(len(session["data"]))})
                if session is None or not command.startswith("upload"):
                    return self.send(400, {"error": {"code": 400, "message": "Bad upload session."}})
                if int(self.headers.get("X-Goog-Upload-Offset") or -1) != len(session["data"]):
                    return self.send(400, {"error": {"code": 400, "message": "Wrong offset."}})
                session["data"] += body
                if "finalize" not in command:
                    if len(body) % 262144:
                        return self.send(400, {"error": {"code": 400, "message": "Chunk is not a multiple of the granularity."}})
                    return self.send(200, "", "text/plain", {"X-Goog-Upload-Status": "active"})
                if len(session["data"]) != session["size"]:
                    return self.send(400, {"error": {"code": 400, "message": "Size does not match."}})
                token = f"upload-{len(state['uploads']) + 1}"
                state["uploads"][token] = session["data"]
                state.setdefault("resumable_uploads", []).append(len(session["data"]))
            return self.send(200, token, "text/plain", {"X-Goog-Upload-Status": "final"})
        if p == "/v1/uploads" and method == "POST":
            # guides/upload-media, "Uploading bytes": the raw bytes; the answer is the upload token
            # as plain text.
            if self.headers.get("X-Goog-Upload-Protocol") != "raw" or not body:
                return self.send(400, {"error": {"code": 400, "message": "Bad upload."}})
            with lock:
                token = f"upload-{len(state['uploads']) + 1}"
                state["uploads"][token] = body
            return self.send(200, token, "text/plain")
        if p == "/v1/mediaItems:batchCreate" and method == "POST":
            # mediaItems/batchCreate: {"newMediaItemResults": [{"uploadToken", "status":
            # {"message": "Success"} or {"code", "message"}, "mediaItem"}]}; adding to an album the
            # application did not create fails for the item.
            req = json.loads(body)
            results = []
            with lock:
                album = next((a for a in state["albums"] if a["id"] == req.get("albumId")), None)
                fail = state["batch_fail"]
                for n in req["newMediaItems"]:
                    token = n["simpleMediaItem"]["uploadToken"]
                    data = state["uploads"].get(token)
                    if fail or data is None or album is None or not album.get("app"):
                        results.append({"uploadToken": token, "status": {
                            "code": 3, "message": "Failed: There was an error while trying to create this media item."}})
                        continue
                    item = {"id": f"m{len(album['items']) + 100}", "filename": n["simpleMediaItem"]["fileName"],
                            "description": n.get("description", ""), "picture": "beach.jpg", "bytes": len(data)}
                    album["items"].append(item)
                    results.append({"uploadToken": token,
                                    "status": {"message": "Success"},
                                    "mediaItem": {"id": item["id"], "filename": item["filename"],
                                                  "description": item["description"],
                                                  "productUrl": f"https://photos.google.com/lr/photo/{item['id']}",
                                                  "mimeType": "image/jpeg",
                                                  "baseUrl": f"{self.me()}/img/beach.jpg"}})
            return self.send(200, {"newMediaItemResults": results})
        return self.send(404, {"error": {"code": 404, "message": "Not found"}})

    # ---- Gmail
    def gmail(self, method, p, query, body):
        if not self.google_authorised():
            return self.google_error(401)
        with lock:
            count = state["gmail_count"]
            refuse = state["gmail_refuse_send"]
            forbid = state["forbid"]
            cap = state["page_cap"]
        if forbid:
            return self.google_error(403, "Gmail API", "gmail.googleapis.com")
        if p == "/profile" and method == "GET":
            return self.send(200, {"emailAddress": "me@gmail.example", "messagesTotal": count,
                                   "threadsTotal": count, "historyId": "1000"})
        if p == "/messages" and method == "GET":
            q = dict(query)
            if [v for k, v in query if k == "labelIds"] != ["INBOX"]:
                return self.send(400, {"error": {"code": 400, "message": "Only the inbox is served here."}})
            # developers.google.com/gmail/api/reference/rest/v1/users.messages/list: maxResults
            # default 100, at most 500; {"messages": [{"id", "threadId"}], "nextPageToken",
            # "resultSizeEstimate"}. A page may hold fewer than asked for.
            start = int(q.get("pageToken") or 0)
            n = min(int(q.get("maxResults", "100")), 500, cap or 500, max(0, count - start))
            ids = [{"id": f"m{i:04x}", "threadId": f"t{i:04x}"} for i in range(start, start + n)]
            answer = {"resultSizeEstimate": count}
            if ids:
                answer["messages"] = ids
            if start + n < count:
                answer["nextPageToken"] = str(start + n)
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
        if p == "/upload/messages/send" and dict(query).get("uploadType") == "resumable":
            # guides/uploads "Resumable upload": the POST opens a session (X-Upload-Content-Type,
            # X-Upload-Content-Length) and answers with its address in Location; each PUT carries
            # Content-Range: bytes a-b/total and is answered 308 with Range: bytes=0-b until the
            # whole message is there, then 200 with the sent Message.
            sid = dict(query).get("upload_id")
            if refuse:
                return self.send(400, {"error": {"code": 400, "message": "Invalid To header", "status": "INVALID_ARGUMENT"}})
            with lock:
                sessions = state.setdefault("gmail_sessions", {})
                if method == "POST" and not sid:
                    if self.headers.get("X-Upload-Content-Type") != "message/rfc822":
                        return self.send(400, {"error": {"code": 400, "message": "Media type is not supported."}})
                    size = int(self.headers.get("X-Upload-Content-Length") or 0)
                    if size > 35 * 1024 * 1024:
                        return self.send(413, {"error": {"code": 413, "message": "Request Entity Too Large"}})
                    sid = f"g{len(sessions) + 1}"
                    sessions[sid] = {"size": size, "data": b""}
                    return self.send(200, "", "text/plain", {
                        "Location": f"{self.me()}/gmail/upload/gmail/v1/users/me/messages/send?uploadType=resumable&upload_id={sid}"})
                session = sessions.get(sid or "")
                rng = self.headers.get("Content-Range", "")
                if method == "PUT" and session is not None and rng.startswith("bytes */") and not body:
                    # "Resume an interrupted upload": an empty PUT asks how far the upload is;
                    # 308 with the Range held (none when nothing arrived yet).
                    held = len(session["data"])
                    return self.send(308, "", "text/plain", {"Range": f"bytes=0-{held - 1}"} if held else {})
                try:
                    first, rest = rng[len("bytes "):].split("-")
                    last, total = rest.split("/")
                    first, last, total = int(first), int(last), int(total)
                except ValueError:
                    return self.send(400, {"error": {"code": 400, "message": "Bad Content-Range."}})
                if method != "PUT" or session is None or first != len(session["data"]) or total != session["size"] \
                        or last - first + 1 != len(body):
                    return self.send(400, {"error": {"code": 400, "message": "Bad upload piece."}})
                session["data"] += body
                if len(session["data"]) < session["size"]:
                    if len(body) % 262144:
                        return self.send(400, {"error": {"code": 400, "message": "Piece is not a multiple of 256 KB."}})
                    return self.send(308, "", "text/plain", {"Range": f"bytes=0-{len(session['data']) - 1}"})
                raw = session["data"]
            return self.gmail_sent_message(raw, "resumable")
        if p in ("/messages/send", "/upload/messages/send") and method == "POST":
            # users.messages/send: the raw message base64url in {"raw": ...}, or (upload URI,
            # guides/uploads "Simple upload", uploadType=media) the message itself as
            # message/rfc822, at most 35 MB; the answer is the sent Message resource.
            if refuse:
                return self.send(400, {"error": {"code": 400, "message": "Invalid To header", "status": "INVALID_ARGUMENT"}})
            if p == "/upload/messages/send":
                if dict(query).get("uploadType") != "media" or \
                        not self.headers.get("Content-Type", "").startswith("message/rfc822"):
                    return self.send(400, {"error": {"code": 400, "message": "Media type 'application/json' is not "
                                                     "supported. Valid media types: [message/*]", "status": "INVALID_ARGUMENT"}})
                if len(body) > 35 * 1024 * 1024:
                    return self.send(413, {"error": {"code": 413, "message": "Request Entity Too Large"}})
                raw = body
                with lock:
                    state["gmail_media_sent"] += 1
            else:
                req = json.loads(body)
                encoded = req["raw"]
                raw = base64.urlsafe_b64decode(encoded + "=" * (-len(encoded) % 4))
            return self.gmail_sent_message(raw, "media" if p == "/upload/messages/send" else "json")
        return self.send(404, {"error": {"code": 404, "message": "Not found"}})

    def gmail_sent_message(self, raw, road):
        """Reads a sent message back with Python's own MIME parser and keeps what it found."""
        msg = email.parser.BytesParser(policy=email.policy.default).parsebytes(raw)
        text = msg.get_body(preferencelist=("plain",))
        sent = {"from": str(msg.get("From", "")), "to": str(msg.get("To", "")), "cc": str(msg.get("Cc", "")),
                "subject": str(msg.get("Subject", "")),
                "body": text.get_content().replace("\r\n", "\n") if text is not None else "",
                "attachments": [{"name": a.get_filename(), "size": len(a.get_payload(decode=True) or b""),
                                 "sha256": hashlib.sha256(a.get_payload(decode=True) or b"").hexdigest()}
                                for a in msg.iter_attachments()],
                "defects": len(msg.defects), "media": road != "json", "road": road, "size": len(raw)}
        with lock:
            state["gmail_sent"].append(sent)
            n = len(state["gmail_sent"])
        return self.send(200, {"id": f"s{n}", "threadId": "ts", "labelIds": ["SENT"]})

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
            self.hang_token()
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
            # www.flickr.com/services/api/upload.api.html: <rsp stat="ok"><photoid>1234</photoid></rsp>
            # or <rsp stat="fail"><err code="[error-code]" msg="[error-message]" /></rsp>.
            secret = state["flickr_tokens"].get(dict(fields).get("oauth_token"))
            if secret is None or not self.flickr_check("POST", p, fields, secret) or not photo:
                return self.send(200, '<rsp stat="fail"><err code="96" msg="Invalid signature" /></rsp>', "text/xml")
            with lock:
                fail = state["flickr_upload_fail"]
            if fail:
                return self.send(200, f'<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="fail">\n'
                                      f'\t<err code="{fail["code"]}" msg="{fail["msg"]}" />\n</rsp>', "text/xml")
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
                # www.flickr.com/services/api/flickr.photosets.getPhotos.html: per_page default 500,
                # at most 500; page from 1; "media" all, photos or videos; extras=media adds each
                # item's "media" ("photo" or "video"). The answer carries page, pages and total.
                s = next((s for s in state["sets"] if s["id"] == d.get("photoset_id")), None)
                if s is None:
                    return {"stat": "fail", "code": 1, "message": "Photoset not found"}
                wanted = d.get("media", "all")
                pids = [pid for pid in s["photos"]
                        if wanted == "all" or (photos[pid].get("media", "photo") == "video") == (wanted == "videos")]
                per_page = min(int(d.get("per_page") or 500), 500)
                page = max(1, int(d.get("page") or 1))
                pages = max(1, -(-len(pids) // per_page))
                chunk = pids[(page - 1) * per_page: page * per_page]
                extras = d.get("extras", "").split(",")
                items = []
                for pid in chunk:
                    item = {"id": pid, "secret": "a1b2c3", "server": "65535", "farm": 66,
                            "title": photos[pid]["title"], "isprimary": "0"}
                    if "media" in extras:
                        item["media"] = photos[pid].get("media", "photo")
                        item["media_status"] = "ready"
                    # The documented extras: description as {"_content"}, geo as latitude,
                    # longitude and accuracy (0 when the photo has no position), tags as one
                    # text of space-separated normalised tags, url_* with height_* and width_*.
                    if "description" in extras:
                        item["description"] = {"_content": photos[pid]["description"]}
                    if "geo" in extras:
                        loc = photos[pid]["location"]
                        item.update({"latitude": loc[0] if loc else 0, "longitude": loc[1] if loc else 0,
                                     "accuracy": "16" if loc else 0})
                    if "tags" in extras:
                        item["tags"] = " ".join(t.lower().replace(" ", "") for t in photos[pid]["tags"])
                    for size, name, w, h in (("sq", "thumb-", 75, 75), ("m", "", 320, 200), ("o", "", 320, 200)):
                        if "url_" + size in extras:
                            item["url_" + size] = f"{self.me()}/img/{name}{photos[pid]['picture']}"
                            item["width_" + size], item["height_" + size] = w, h
                    items.append(item)
                return {"photoset": {"id": s["id"], "primary": s["photos"][0] if s["photos"] else "0",
                                     "owner": "12345@N01", "ownername": "tester", "photo": items,
                                     "page": page, "per_page": per_page, "perpage": per_page, "pages": pages,
                                     "title": s["title"], "total": str(len(pids))}, "stat": "ok"}
            photo = photos.get(d.get("photo_id", ""))
            if m == "flickr.photosets.addPhoto":
                # flickr.photosets.addPhoto.html, error codes: 1 Photoset not found, 2 Photo not
                # found, 3 Photo already in set.
                s = next((s for s in state["sets"] if s["id"] == d.get("photoset_id")), None)
                if s is None:
                    return {"stat": "fail", "code": 1, "message": "Photoset not found"}
                if state["flickr_addphoto_fail"] or d.get("photo_id") in s["photos"]:
                    return {"stat": "fail", "code": 3, "message": "Photo already in set"}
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
                # flickr.photos.getSizes.html: each size has label, width, height, source, url and
                # media; a video adds its films ("Video Player", "Site MP4", ...) with media "video".
                sizes = [{"label": "Thumbnail", "width": 100, "height": 63, "media": "photo",
                          "source": f"{self.me()}/img/thumb-{photo['picture']}"},
                         {"label": "Original", "width": 320, "height": 200, "media": "photo",
                          "source": f"{self.me()}/img/{photo['picture']}"}]
                if photo.get("media") == "video":
                    sizes += [{"label": "Site MP4", "width": 640, "height": 360, "media": "video",
                               "source": f"{self.me()}/img/notapicture.txt"},
                              {"label": "Video Original", "width": 1280, "height": 720, "media": "video",
                               "source": f"{self.me()}/img/notapicture.txt"}]
                return {"sizes": {"canlargesize": 1, "canblog": 0, "canprint": 0, "candownload": 1,
                                  "size": sizes}, "stat": "ok"}
        return {"stat": "fail", "code": 112, "message": f"Method \"{m}\" not found"}

    # ---- Facebook
    def facebook(self, method, p, q, body):
        if p == "/auth":
            # developers.facebook.com/docs/facebook-login/guides/advanced/manual-flow: the dialog
            # sends the browser to redirect_uri?code=...&state=... (refused: error_reason=
            # user_denied&error=access_denied&error_description=Permissions+error). A redirect_uri
            # that is not registered exactly gets the "URL Blocked" page and no redirect.
            with lock:
                registered = state["fb_registered"]
                deny = state["deny"]
            if q.get("client_id") != FACEBOOK_CLIENT[0] or q.get("redirect_uri") != registered:
                return self.send(200, "<html><body>URL Blocked: This redirect failed because the redirect URI is not "
                                      "whitelisted in the app's Client OAuth Settings.</body></html>", "text/html")
            if deny:
                answer = {"error_reason": "user_denied", "error": "access_denied", "error_description": "Permissions error"}
            else:
                with lock:
                    code = f"fb-code-{len(state['fb_codes']) + 1}"
                    state["fb_codes"][code] = q["redirect_uri"]
                answer = {"code": code}
            answer["state"] = q.get("state", "")
            return self.send(302, "", "text/plain", {"Location": q["redirect_uri"] + "?" + urllib.parse.urlencode(answer)})
        if p == "/token":
            # Same page, "Exchanging Code for an Access Token": GET with client_id, redirect_uri
            # (identical to the dialog's), client_secret and code; {"access_token", "token_type",
            # "expires_in"}.
            self.hang_token()
            with lock:
                redirect = state["fb_codes"].pop(q.get("code", ""), None)
            if (q.get("client_id"), q.get("client_secret")) != FACEBOOK_CLIENT or redirect is None \
                    or redirect != q.get("redirect_uri"):
                return self.send(400, {"error": {"message": "Error validating verification code. Please make sure your "
                                                            "redirect_uri is identical to the one you used in the OAuth "
                                                            "dialog request", "type": "OAuthException", "code": 100,
                                                 "fbtrace_id": "A1b2C3d4"}})
            with lock:
                state["facebook_access"].add("fb-new")
            return self.send(200, {"access_token": "fb-new", "token_type": "bearer", "expires_in": 5183944})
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


class Server(ThreadingHTTPServer):
    def server_bind(self):
        # A small receive buffer, as a distant server's is in effect: a slow reader then holds the
        # sender back instead of the kernel taking the whole upload at once.
        import socket
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        super().server_bind()


server = Server(("127.0.0.1", 0), Handler)
print(f"port {server.server_address[1]}", flush=True)
server.serve_forever()
