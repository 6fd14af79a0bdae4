#!/usr/bin/python3
# The photo FTP server of the tests: Debian's pyftpdlib on 127.0.0.1 serving a throw-away home
# folder to one account, with switches for the faults the FTP client must survive. Prints
# "listening on 127.0.0.1:<port>" once it accepts connections.
import argparse
import os
import socket
import struct
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def parse_arguments():
    p = argparse.ArgumentParser()
    p.add_argument("--home", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--port", type=int, default=0)
    # The first N logins are refused with 421 (a transient refusal, the connection closed), as a
    # server that is not ready yet would. A wrong password gets 530, as on any server.
    p.add_argument("--refuse-logins", type=int, default=0)
    # The session starts in this folder (a path inside the home, from "/") instead of the root.
    p.add_argument("--login-dir", default="/")
    # An upload's data connection is reset once this many bytes arrived.
    p.add_argument("--drop-upload-after", type=int, default=-1)
    # The first N SIZE commands answer "450" (busy) instead of the size.
    p.add_argument("--size-busy", type=int, default=0)
    # SIZE is not implemented ("502"), as on servers that only list.
    p.add_argument("--no-size", action="store_true")
    # Every upload is stored without its last byte, although the server reports it complete.
    p.add_argument("--store-short", action="store_true")
    # Every upload is stored with a byte more than was sent, although the server reports it
    # complete.
    p.add_argument("--store-long", action="store_true")
    # A rename onto an existing file is refused ("550"), as on servers that never replace.
    p.add_argument("--no-rename-over", action="store_true")
    # Every rename is refused ("550"), whatever its target.
    p.add_argument("--refuse-rename", action="store_true")
    # MLSD is unknown ("500"), as on vsftpd: listings must use LIST.
    p.add_argument("--no-mlsd", action="store_true")
    # LIST is refused ("550"), whatever it asks for.
    p.add_argument("--refuse-list", action="store_true")
    # A greeting of several lines ("220-..." up to "220 ...").
    p.add_argument("--long-banner", action="store_true")
    # Accept connections and never send a byte: a server that hangs.
    p.add_argument("--silent", action="store_true")
    return p.parse_args()


def announce(port):
    print("listening on 127.0.0.1:%d" % port, flush=True)


def run_silent(port):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    announce(listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # kept open, never answered


def main():
    args = parse_arguments()
    if args.silent:
        run_silent(args.port)
        return

    lock = threading.Lock()
    counters = {"logins": 0, "sizes": 0}

    class DroppingDTPHandler(DTPHandler):
        def handle_read(self):
            super().handle_read()
            if (args.drop_upload_after >= 0 and self.receive
                    and self.tot_bytes_received >= args.drop_upload_after and not self._closed):
                # Reset, not an orderly close: the client's next write fails.
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
                self._resp = ("426 Connection dropped; transfer aborted.", lambda *a: None)
                self.close()

        handle_read_event = handle_read  # the base class binds its own under this name

    class Handler(FTPHandler):
        auth_failed_timeout = 0  # refusals answer at once
        max_login_attempts = 1000
        dtp_handler = DroppingDTPHandler

        def ftp_PASS(self, line):
            with lock:
                counters["logins"] += 1
                refused = counters["logins"] <= args.refuse_logins
            if refused:
                self.respond("421 Not ready yet.")
                self.log("USER '%s' failed login." % self.username)
                self.close_when_done()
                return
            return super().ftp_PASS(line)

        def on_login(self, username):
            self.fs.cwd = args.login_dir

        def on_file_received(self, file):
            if args.store_short:
                os.truncate(file, max(0, os.path.getsize(file) - 1))
            if args.store_long:
                with open(file, "ab") as stored:
                    stored.write(b"\0")

        def ftp_RNTO(self, path):
            if args.refuse_rename or (args.no_rename_over and os.path.exists(path)):
                self._rnfr = None
                self.respond("550 Rename refused." if args.refuse_rename else "550 File exists.")
                return
            return super().ftp_RNTO(path)

        def ftp_MLSD(self, path):
            if args.no_mlsd:
                self.respond('500 Command "MLSD" not understood.')
                return
            return super().ftp_MLSD(path)

        def ftp_LIST(self, path):
            if args.refuse_list:
                self.respond("550 Listing refused.")
                return
            return super().ftp_LIST(path)

        def ftp_SIZE(self, path):
            if args.no_size:
                self.respond("502 SIZE not implemented.")
                return
            with lock:
                counters["sizes"] += 1
                busy = counters["sizes"] <= args.size_busy
            if busy:
                self.respond("450 Busy, try again.")
                return
            return super().ftp_SIZE(path)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    Handler.authorizer = authorizer
    if args.long_banner:
        # Over 75 characters: pyftpdlib sends it as "220-..." lines closed by "220 ".
        Handler.banner = ("Photo server of the driving schools.\n  220 inside a line.\n"
                          "Uploads go to the folder of each school.")
    Handler.passive_ports = None
    server = FTPServer(("127.0.0.1", args.port), Handler)
    announce(server.socket.getsockname()[1])
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    sys.exit(main())
