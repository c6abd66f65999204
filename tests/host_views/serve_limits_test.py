#!/usr/bin/env python3
"""netflow-host serve beside clients that do not play fair, on loopback:
idle connections, clients that send a header line every two seconds, a
flood of headers, oversized and unframed requests, and a second server on
the same port.

    serve_limits_test.py NETFLOW_HOST

Every client is bounded in count and in time; the server listens on a port
the system chose (--port 0), so that runs beside each other never meet.
"""
import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HOST_PROGRAM = None
SEED = "S-1-5-21-4242"
REQUEST_DEADLINE = 10  # seconds the server gives a whole request


def start_server(home, port=0):
    server = subprocess.Popen([HOST_PROGRAM, "serve", "--home", home, "--seed", SEED, "--port", str(port)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    match = re.search(r"http://127\.0\.0\.1:([0-9]+)/", line)
    if not match:
        server.kill()
        raise AssertionError("serve did not say where it listens: %r %r" % (line, server.stderr.read()))
    return server, int(match.group(1))


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


class ServeLimits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="netflow-serve-limits-")
        demo = subprocess.run([HOST_PROGRAM, "demo", "--seconds", "1", "--home", cls.home],
                              capture_output=True, text=True, timeout=120)
        assert demo.returncode == 0, demo.stderr
        cls.server, cls.port = start_server(cls.home)

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        try:
            cls.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            cls.server.kill()
            cls.server.wait()
        shutil.rmtree(cls.home, ignore_errors=True)

    def connect(self):
        client = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        self.addCleanup(client.close)
        return client

    def page(self):
        """Status, body and seconds of one normal request for the page."""
        start = time.monotonic()
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        connection.request("GET", "/?range=week")
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, body, time.monotonic() - start

    def raw_answer(self, request):
        """The status the server gives `request` (bytes), sent whole."""
        client = self.connect()
        try:
            client.sendall(request)
        except OSError:
            pass  # the server may close before it has read everything
        answer = b""
        try:
            while b"\r\n" not in answer:
                part = client.recv(4096)
                if not part:
                    break
                answer += part
        except ConnectionResetError:
            pass
        match = re.match(rb"HTTP/1\.1 ([0-9]{3}) ", answer)
        return int(match.group(1)) if match else None

    def test_idle_and_slow_clients_do_not_hold_up_a_normal_request(self):
        status, body, alone = self.page()
        self.assertEqual(status, 200)
        self.assertIn(b"data-f=", body)

        stop = threading.Event()

        def slow_client(client):
            # A header line every two seconds, as long as the test lasts.
            try:
                client.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                while not stop.wait(2):
                    client.sendall(b"X-Slow: still here\r\n")
            except OSError:
                pass  # the server cut it off

        crowds = (("16 idle connections", 16, 0), ("4 slow clients", 0, 4), ("both", 16, 4),
                  ("more than the server keeps open", 150, 4))
        for name, idle, slow in crowds:
            with self.subTest(name):
                stop.clear()
                clients = [self.connect() for _ in range(idle + slow)]
                threads = [threading.Thread(target=slow_client, args=(c,)) for c in clients[idle:]]
                for thread in threads:
                    thread.start()
                time.sleep(0.5)
                status, _, crowded = self.page()
                stop.set()
                for thread in threads:
                    thread.join()
                for client in clients:
                    client.close()
                self.assertEqual(status, 200)
                self.assertLess(crowded, alone + 1.0, "%.2f s beside the crowd, %.2f s alone" % (crowded, alone))

    def test_a_request_that_does_not_arrive_in_time_is_cut_off(self):
        idle = self.connect()
        slow = self.connect()
        slow.sendall(b"GET / HTTP/1.1\r\n")
        start = time.monotonic()
        closed = {}

        def until_closed(name, client, trickle):
            client.settimeout(1)
            while time.monotonic() - start < REQUEST_DEADLINE + 10:
                try:
                    if trickle:
                        client.sendall(b"X-Slow: a\r\n")
                    data = client.recv(4096)
                    if trickle and data:
                        closed[name] = (time.monotonic() - start, data)
                        return
                    if not data:
                        closed[name] = (time.monotonic() - start, b"")
                        return
                except socket.timeout:
                    continue
                except OSError:
                    closed[name] = (time.monotonic() - start, b"")
                    return

        threads = [threading.Thread(target=until_closed, args=("idle", idle, False)),
                   threading.Thread(target=until_closed, args=("slow", slow, True))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for name in ("idle", "slow"):
            self.assertIn(name, closed, "%s connection still open after %d s" % (name, REQUEST_DEADLINE + 10))
            self.assertLess(closed[name][0], REQUEST_DEADLINE + 3, name)
        # The partial request is told why.
        self.assertTrue(closed["slow"][1] == b"" or closed["slow"][1].startswith(b"HTTP/1.1 408 "), closed["slow"])

    def test_a_header_flood_is_cut_off_at_the_bound_and_costs_no_memory(self):
        before = resident_kib(self.server.pid)
        client = self.connect()
        line = b"X-Flood: " + b"a" * 8000 + b"\r\n"
        sent = 0
        cut = False
        try:
            client.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            while sent < 64 << 20:
                client.sendall(line)
                sent += len(line)
        except OSError:
            cut = True
        after = resident_kib(self.server.pid)
        self.assertTrue(cut, "the server read 64 MiB of headers")
        # What is in flight on loopback, a few MiB at most, is all that went.
        self.assertLess(sent, 16 << 20)
        self.assertLess(after - before, 8 << 10, "resident %d KiB before, %d KiB after" % (before, after))
        status, _, _ = self.page()
        self.assertEqual(status, 200)

    def test_requests_beyond_the_bounds_are_refused_with_their_reason(self):
        def request(*headers, body=b""):
            return b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"".join(h + b"\r\n" for h in headers) + b"\r\n" + body

        cases = (
            ("63 headers pass", request(*[b"X-%d: v" % i for i in range(62)]), 200),
            ("65 headers are too many", request(*[b"X-%d: v" % i for i in range(64)]), 431),
            ("a header line of 20 KiB", request(b"X-Long: " + b"a" * (20 << 10)), 431),
            ("a body of 1 MiB", request(b"Content-Length: %d" % (1 << 20)), 413),
            ("a body without its length", request(b"Transfer-Encoding: chunked"), 411),
            ("two lengths", request(b"Content-Length: 1", b"Content-Length: 2", body=b"xx"), 400),
            ("a small body is read and passed over", request(b"Content-Length: 5", body=b"12345"), 200),
        )
        for name, raw, status in cases:
            with self.subTest(name):
                self.assertEqual(self.raw_answer(raw), status)

    def test_keep_alive_serves_several_requests_on_one_connection(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        for path in ("/style.css", "/?range=day", "/style.css"):
            connection.request("GET", path)
            response = connection.getresponse()
            response.read()
            self.assertEqual(response.status, 200, path)
        connection.close()

    def test_the_log_grows_little_with_requests(self):
        log = os.path.join(self.home, "product.log")
        before = os.path.getsize(log)
        for _ in range(20):
            self.assertEqual(self.page()[0], 200)
        # Only errors reach the file, and the one line the add-in writes at
        # that level for every database it opens (each request opens one);
        # every step of every read was some 4.6 KB a request.
        self.assertLess(os.path.getsize(log) - before, 20 * 400)

    def test_a_second_server_on_a_taken_port_is_refused(self):
        second = subprocess.run([HOST_PROGRAM, "serve", "--home", self.home, "--seed", SEED, "--port", str(self.port)],
                                capture_output=True, text=True, timeout=20)
        self.assertEqual(second.returncode, 1, second.stderr)
        self.assertIn("serve: 127.0.0.1 port %d is already in use" % self.port, second.stderr)
        # Every request still reaches the first one.
        for _ in range(6):
            self.assertEqual(self.page()[0], 200)


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
