#!/usr/bin/python3
# A hostile FTP server for the tests, on 127.0.0.1: it answers like a server but never ends what
# it sends in the way its --mode says, for --for seconds after each connection (then it closes the
# connection, so a client that never gives up still ends, late). Prints
# "listening on 127.0.0.1:<port>" once it accepts connections, then "connection" for each connection
# and one line per command received.
#
# Modes:
#   endless-line        the greeting is one line that never ends, sent as fast as it is taken
#   dripping-multiline  the greeting opens with "220-" and a further "220-" line follows every
#                       --interval seconds
#   dripping-bytes      the greeting comes one byte every --interval seconds, without a line end
#   preliminary         log-in goes well; PWD is answered with "150" every --interval seconds (0:
#                       as fast as they are taken)
#   endless-listing     log-in goes well; a listing's data connection never ends: 2000 entries
#                       every --interval seconds
#   slow-store-reply    log-in, folders and the data of STOR go well; the reply that should end
#                       the upload opens with "226-" and a further "226-" line follows every
#                       --interval seconds; it prints "store data received" once the data ended
#   stranger-first      active mode: once STOR is accepted, a stranger (a process of its own bound
#                       to 127.0.0.2) connects to the client's data port first, and only once it
#                       stands does the server connect; passive mode: PASV (EPSV is refused) names
#                       127.0.0.2, where the stranger listens on the port of the server's own
#                       listener. Either way it prints "stranger received <n> bytes" once the
#                       upload ended, and answers SIZE with every byte that arrived, the
#                       stranger's too, so a client that checks only the size is fooled.
#                       RNFR, RNTO and DELE go well.
#
# With --stranger it is that stranger: "connect HOST:PORT" connects to the client's port, "listen
# HOST:PORT" listens there until its standard input ends; it prints "ready" once it stands, then
# "received <n>" with every byte it took.
import argparse
import itertools
import posixpath
import select
import socket
import subprocess
import sys
import threading
import time

MODES = [
    "endless-line",
    "dripping-multiline",
    "dripping-bytes",
    "preliminary",
    "endless-listing",
    "slow-store-reply",
    "stranger-first",
]

STRANGER = "127.0.0.2"  # an address of this machine that is not the server's


def parse_arguments():
    p = argparse.ArgumentParser()
    p.add_argument("--stranger", nargs=2, metavar=("connect|listen", "HOST:PORT"))
    p.add_argument("--mode", choices=MODES)
    p.add_argument("--interval", type=float, default=0.2)
    p.add_argument("--for", dest="duration", type=float, default=30)
    return p.parse_args()


def say(text):
    print(text, flush=True)


class Session:
    def __init__(self, connection, args):
        self.connection = connection
        self.args = args
        self.until = time.monotonic() + args.duration
        self.data_listener = None
        self.data_address = None  # the client's, for a data connection in active mode
        self.folder = "/"
        self.stranger = None  # the stranger's process, in stranger-first mode
        self.stored = 0  # the bytes of the last upload, as SIZE reports them

    def expired(self):
        return time.monotonic() > self.until

    def send(self, text):
        self.connection.sendall(text.encode("latin-1"))

    def drip(self, pieces, connection=None):
        for piece in pieces:
            if self.expired():
                return
            (connection or self.connection).sendall(piece.encode("latin-1"))
            if self.args.interval > 0:
                time.sleep(self.args.interval)

    def run(self):
        mode = self.args.mode
        try:
            if mode == "endless-line":
                self.send("220 ")
                self.drip(itertools.repeat("x" * 65536))
            elif mode == "dripping-multiline":
                self.send("220-Welcome.\r\n")
                self.drip(itertools.repeat("220-Still here.\r\n"))
            elif mode == "dripping-bytes":
                self.drip(itertools.cycle("220 Welcome, one byte at a time. "))
            else:
                self.send("220 Ready.\r\n")
                self.commands()
        except OSError:
            pass  # the client went away
        finally:
            self.connection.close()
            if self.data_listener:
                self.data_listener.close()
            if self.stranger:
                self.stranger.kill()
                self.stranger.wait()

    def open_data(self):
        if self.data_address:
            return socket.create_connection(self.data_address)
        return self.data_listener.accept()[0]

    def commands(self):
        received = b""
        while not self.expired():
            chunk = self.connection.recv(4096)
            if not chunk:
                return
            received += chunk
            while b"\n" in received:
                line, received = received.split(b"\n", 1)
                command = line.decode("latin-1").strip()
                say("command " + command.split(" ")[0])
                if not self.answer(command):
                    return

    def answer(self, command):
        verb = command.split(" ")[0].upper()
        if verb == "USER":
            self.send("331 Password, please.\r\n")
        elif verb == "PASS":
            self.send("230 Logged in.\r\n")
        elif verb == "PWD":
            if self.args.mode == "preliminary":
                self.drip(itertools.repeat("150 Wait.\r\n"))
                return False
            self.send('257 "%s" is the current folder.\r\n' % self.folder)
        elif verb == "CWD":
            target = command[4:].strip()
            self.folder = posixpath.normpath(posixpath.join(self.folder, target))
            self.send("250 Done.\r\n")
        elif verb == "EPSV" and self.args.mode == "stranger-first":
            self.send("500 Not understood.\r\n")
        elif verb == "PASV" and self.args.mode == "stranger-first":
            self.data_listener = socket.socket()
            self.data_listener.bind(("127.0.0.1", 0))
            self.data_listener.listen(1)
            port = self.data_listener.getsockname()[1]
            self.start_stranger("listen", STRANGER, port)
            numbers = STRANGER.replace(".", ",")
            self.send("227 Entering Passive Mode (%s,%d,%d)\r\n" % (numbers, port >> 8, port & 255))
        elif verb == "STOR" and self.args.mode == "stranger-first":
            self.send("150 Send it.\r\n")
            if self.data_address:
                self.start_stranger("connect", *self.data_address)
            own = 0
            try:
                data = self.open_data()
                try:
                    own = drain(data)
                finally:
                    data.close()
            except OSError:
                pass  # the client took the stranger's connection and closed its port
            taken = self.stranger_received()
            say("stranger received %d bytes" % taken)
            self.stored = own + taken
            self.send("226 Transfer complete.\r\n")
        elif verb == "SIZE" and self.args.mode == "stranger-first":
            self.send("213 %d\r\n" % self.stored)
        elif verb == "RNFR":
            self.send("350 Ready for the new name.\r\n")
        elif verb in ("RNTO", "DELE"):
            self.send("250 Done.\r\n")
        elif verb in ("EPSV", "PASV"):
            self.data_listener = socket.socket()
            self.data_listener.bind(("127.0.0.1", 0))
            self.data_listener.listen(1)
            port = self.data_listener.getsockname()[1]
            if verb == "EPSV":
                self.send("229 Entering Extended Passive Mode (|||%d|)\r\n" % port)
            else:
                self.send("227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (port >> 8, port & 255))
        elif verb == "EPRT":
            _, _, host, port, _ = command[5:].strip().split("|")
            self.data_address = (host, int(port))
            self.send("200 Active mode.\r\n")
        elif verb == "PORT":
            numbers = [int(n) for n in command[5:].strip().split(",")]
            self.data_address = (".".join(map(str, numbers[:4])), numbers[4] * 256 + numbers[5])
            self.send("200 Active mode.\r\n")
        elif verb in ("MLSD", "LIST", "NLST"):
            self.send("150 Here it comes.\r\n")
            data, _ = self.data_listener.accept()
            try:
                lines = ("type=file;size=1; f%d.jpg\r\n" % n for n in itertools.count())
                self.drip(("".join(itertools.islice(lines, 2000)) for _ in itertools.count()), data)
            finally:
                data.close()
            self.send("226 Done.\r\n")
        elif verb == "STOR" and self.args.mode == "slow-store-reply":
            self.send("150 Send it.\r\n")
            data = self.open_data()
            try:
                while data.recv(65536):
                    pass
            finally:
                data.close()
            # The client closed the data connection: it now waits for the reply that ends the
            # upload. Tests wait for this line rather than for time.
            say("store data received")
            self.send("226-Checking what came.\r\n")
            self.drip(itertools.repeat("226-Still checking.\r\n"))
            return False
        elif verb == "QUIT":
            self.send("221 Goodbye.\r\n")
            return False
        else:
            self.send("200 OK.\r\n")
        return True


    def start_stranger(self, how, host, port):
        self.stranger = subprocess.Popen(
            [sys.executable, __file__, "--stranger", how, "%s:%d" % (host, port)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.stranger.stdout.readline().strip() != "ready":
            raise OSError("the stranger did not start")

    def stranger_received(self):
        self.stranger.stdin.close()  # a listening stranger stops waiting
        line = self.stranger.stdout.readline().split()
        self.stranger.wait()
        self.stranger = None
        return int(line[1]) if len(line) == 2 else 0


def drain(connection):
    total = 0
    try:
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return total
            total += len(chunk)
    except OSError:
        return total  # reset: what came before counts


def stranger(how, address):
    host, port = address.rsplit(":", 1)
    taken = 0
    if how == "connect":
        connection = socket.socket()
        connection.bind((STRANGER, 0))
        connection.connect((host, int(port)))
        say("ready")
        taken = drain(connection)
    else:
        listener = socket.socket()
        listener.bind((host, int(port)))
        listener.listen(1)
        say("ready")
        while True:
            ready, _, _ = select.select([listener, sys.stdin], [], [])
            if listener in ready:
                connection, _ = listener.accept()
                taken += drain(connection)
                connection.close()
            if sys.stdin in ready and not sys.stdin.read(1):
                break
    say("received %d" % taken)


def main():
    args = parse_arguments()
    if args.stranger:
        return stranger(*args.stranger)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    say("listening on 127.0.0.1:%d" % listener.getsockname()[1])
    while True:
        connection, _ = listener.accept()
        say("connection")
        threading.Thread(target=Session(connection, args).run, daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
