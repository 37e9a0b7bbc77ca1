#!/usr/bin/python3
"""Screenshots of the Share tab on two application processes after a photo went across.

usage: shots_peers.py OUTDIR [BUILD]   (writes share-a.png and share-b.png; runs offscreen)
Each process gets its own scratch working folder and loopback address; nothing leaves 127/8.
"""
import os, socket, subprocess, sys, tempfile

out = os.path.abspath(sys.argv[1])
build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "../../build"))
driver = os.path.join(build, "tests/peers/peer_driver")
os.makedirs(out, exist_ok=True)
hosts = ["127.0.0.61", "127.0.0.62"]

def free_port():
    for _ in range(50):
        socks = []
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind((hosts[0], 0)); socks.append(s)
            port = s.getsockname()[1]
            for h in hosts[1:]:
                t = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); t.bind((h, port)); socks.append(t)
            return port
        except OSError:
            pass
        finally:
            for s in socks: s.close()
    raise SystemExit("no free port")

port = free_port()
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")

class Peer:
    def __init__(self, host, name):
        self.dir = tempfile.mkdtemp(prefix="vantrel-shot-")
        with open(os.path.join(self.dir, "Vantrel.ini"), "w") as f:
            f.write("[Peers]\nAddress=%s\nPort=%d\nTargets=\"%s\"\nDiscoveryTimeout=800\n"
                    % (host, port, ",".join("%s:%d" % (h, port) for h in hosts)))
        self.p = subprocess.Popen([driver, self.dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)
        self.ready = self.wait("ready\t").split("\t")
    def wait(self, prefix):
        while True:
            line = self.p.stdout.readline()
            if not line: raise SystemExit("driver ended")
            if line.startswith(prefix): return line.rstrip("\n")
    def cmd(self, line, reply="ok"):
        self.p.stdin.write(line + "\n"); self.p.stdin.flush()
        return self.wait(reply)

a, b = Peer(hosts[0], "a"), Peer(hosts[1], "b")
import time
for p in (a, b):
    p.cmd("find")
time.sleep(2.5)
photo = os.path.join(a.dir, "Pictures", "harbour.png")
subprocess.run(["convert", "-size", "640x420", "plasma:steelblue-orange", "-seed", "3", photo], check=True)
a.cmd("label7\tSent from the harbour")
a.cmd("open\t" + photo)
a.cmd("send")
b.wait("received\t")
for p, name in ((a, "share-a.png"), (b, "share-b.png")):
    print(p.cmd("state", "state\t"))
    p.cmd("shot\t" + os.path.join(out, name))
    p.cmd("quit", "bye")
print("saved", out)
