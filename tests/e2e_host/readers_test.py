#!/usr/bin/env python3
"""The readers of netflow-host (report, dump, serve) never write.

    readers_test.py NETFLOW_HOST FORGE_DATABASE

Copies of one demo home are made healthy (with its log, and with the log
copied in), damaged (one byte changed in page 1), foreign (the seed folder
renamed, so the key is another), newer (user_version 99) and oversized (a
sparse 600 MiB file). Each reader runs on each: every file and folder of the
home keeps its bytes (SHA-256), size, mode and owner (the log's index, the
engine's shared memory, keeps its mode and owner), nothing is added or
removed, and the exit status and message say why a file cannot be read. As root, the
same over a home that belongs to another account: nothing becomes root's.

The database's lock is a file beside it that only the folder's owner makes
(a history written before it lay there, or on Windows, has none). It holds
no history: the owner's reader that finds none makes it, and nothing else;
a reader of another account makes none and says why it cannot read.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

HOST = sys.argv[1] if len(sys.argv) > 1 else "netflow-host"
FORGE = sys.argv[2] if len(sys.argv) > 2 else "forge_database"
USER = "demo-user"
SEED = "S-1-5-21-4242"
OTHER_SEED = "S-1-5-21-9999"
NOBODY = 65534
OVERSIZED = 600 * 1024 * 1024


def database_folder(home, seed=SEED):
    return os.path.join(home, "Documents", seed, USER, "netflowaction")


def database_file(home, seed=SEED):
    return os.path.join(database_folder(home, seed), "netflow.dat")


def lock_file(home, seed=SEED):
    return database_file(home, seed) + "-lock"


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def snapshot(home):
    """Every entry under `home`: its kind, mode, owner, and a file's size and SHA-256."""
    entries = {}
    for folder, folders, files in os.walk(home):
        for name in folders + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            entry = (st.st_mode, st.st_uid, st.st_gid)
            # The log's index is the engine's shared memory, which every
            # connection to a logged database writes, readers too (it keeps
            # where each reader reads); what it indexes must not change.
            if os.path.isfile(path) and not os.path.islink(path) and not name.endswith("-shm"):
                entry += (st.st_size, sha256(path))
            entries[os.path.relpath(path, home)] = entry
    return entries


def run(arguments, timeout=60):
    return subprocess.run([HOST] + arguments, capture_output=True, text=True, timeout=timeout)


def forge(home, *what):
    done = subprocess.run([FORGE, home, SEED, USER] + list(what), capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError("forge_database %s: %s" % (" ".join(what), done.stderr))


def serve_once(home):
    """Serve the home, fetch its page once when it listens; (exit status or None, page, stderr)."""
    server = subprocess.Popen([HOST, "serve", "--home", home, "--port", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        if "http://" not in line:
            server.wait(timeout=30)
            return server.returncode, "", server.stderr.read()
        url = line[line.index("http://"):].strip()
        with urllib.request.urlopen(url, timeout=30) as answer:
            page = answer.read().decode("utf-8")
        return None, page, ""
    finally:
        if server.poll() is None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        server.stdout.close()
        server.stderr.close()


class Readers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="netflow-readers-")
        demo = os.path.join(cls.root, "demo")
        done = run(["demo", "--seconds", "1", "--home", demo], timeout=120)
        if done.returncode != 0:
            raise AssertionError("demo failed: " + done.stderr)
        cls.homes = {}

        def copy(name):
            home = os.path.join(cls.root, name)
            shutil.copytree(demo, home, symlinks=True)
            cls.homes[name] = home
            return home

        copy("healthy")  # as the demo left it: its log and index beside the file
        closed = copy("healthy-closed")
        forge(closed, "checkpoint")
        damaged = copy("damaged")
        forge(damaged, "checkpoint")
        with open(database_file(damaged), "r+b") as f:  # inside page 1, past the salt
            f.seek(200)
            byte = f.read(1)
            f.seek(200)
            f.write(bytes([byte[0] ^ 0xFF]))
        foreign = copy("foreign")
        os.rename(os.path.join(foreign, "Documents", SEED), os.path.join(foreign, "Documents", OTHER_SEED))
        forge(copy("newer"), "user_version", "99")
        oversized = copy("oversized")
        forge(oversized, "checkpoint")
        os.truncate(database_file(oversized), OVERSIZED)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_the_demo_leaves_a_log_beside_the_file(self):
        # Otherwise the healthy home would not show the shared log.
        self.assertGreater(os.path.getsize(database_file(self.homes["healthy"]) + "-wal"), 0)
        self.assertFalse(os.path.exists(database_file(self.homes["healthy-closed"]) + "-wal"))

    # name, seed folder the file lies in, what each reader says (None: it reads)
    CASES = [
        ("healthy", SEED, None),
        ("healthy-closed", SEED, None),
        ("damaged", SEED, "it is damaged: its first page fails its check while later pages pass"),
        ("foreign", OTHER_SEED, "(wrong key or seed)"),
        ("newer", SEED, "it is of a newer version (user_version 99; this program reads 2)"),
        ("oversized", SEED, "it is too large to be a store of this program (%d bytes" % OVERSIZED),
    ]

    def assertSnapshot(self, home, before):
        after = snapshot(home)
        changed = sorted(set(before) ^ set(after) | {p for p in set(before) & set(after) if before[p] != after[p]})
        self.assertEqual(changed, [], "entries added, removed or changed")

    def test_every_home_here_has_its_lock_file(self):
        # Otherwise "nothing is added" above would hide a reader making it.
        for name, seed, _ in self.CASES:
            self.assertTrue(os.path.isfile(lock_file(self.homes[name], seed)), name)

    def check_readers(self, home, seed, refusal, before=None):
        before = snapshot(home) if before is None else before
        file = database_file(home, seed)
        for command in (["report", "--home", home], ["dump", "--home", home, "app_action_note"]):
            with self.subTest(command=command[0]):
                done = run(command)
                if refusal is None:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    if command[0] == "report":
                        self.assertIn("Network history of user " + USER, done.stdout)
                    else:
                        self.assertIn('"appid":"app.browser"', done.stdout)
                else:
                    self.assertEqual(done.returncode, 1, done.stdout)
                    self.assertIn(file + ": ", done.stderr)
                    self.assertIn(refusal, done.stderr)
                    self.assertTrue(done.stderr.startswith("netflow-host: " + command[0] + ": "), done.stderr)
                self.assertSnapshot(home, before)
        with self.subTest(command="serve"):
            status, page, err = serve_once(home)
            if refusal is None:
                self.assertIsNone(status, err)
                self.assertIn("Network history of " + USER, page)
            else:
                self.assertEqual(status, 1)
                self.assertIn("netflow-host: serve: " + file + ": ", err)
                self.assertIn(refusal, err)
            self.assertSnapshot(home, before)

    def test_every_reader_on_every_kind_of_file(self):
        for name, seed, refusal in self.CASES:
            with self.subTest(home=name):
                self.check_readers(self.homes[name], seed, refusal)

    def test_the_owners_reader_makes_a_missing_lock_file_and_nothing_else(self):
        for name in ("healthy", "healthy-closed"):
            with self.subTest(home=name):
                home = os.path.join(self.root, "unlocked-" + name)
                shutil.copytree(self.homes[name], home, symlinks=True)
                os.remove(lock_file(home))
                before = snapshot(home)
                done = run(["report", "--home", home])
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("Network history of user " + USER, done.stdout)
                st = os.lstat(lock_file(home))
                self.assertEqual((st.st_mode & 0o7777, st.st_uid), (0o600, os.geteuid()))
                # With the lock file counted, every reader leaves all as it was.
                before[os.path.relpath(lock_file(home), home)] = snapshot(home)[os.path.relpath(lock_file(home), home)]
                self.assertSnapshot(home, before)
                self.check_readers(home, SEED, None, before)

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root")
    def test_root_over_another_accounts_home_without_a_lock_file_refuses_and_makes_none(self):
        home = os.path.join(self.root, "owned-unlocked")
        shutil.copytree(self.homes["healthy-closed"], home, symlinks=True)
        os.remove(lock_file(home))
        for folder, folders, files in os.walk(home):
            for entry in [folder] + [os.path.join(folder, f) for f in files]:
                os.lchown(entry, NOBODY, NOBODY)
        os.chmod(home, 0o755)
        self.check_readers(home, SEED, "its lock file is not there, and only the folder's owner makes it")
        self.assertFalse(os.path.exists(lock_file(home)))

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root")
    def test_root_over_another_accounts_home_makes_nothing_its_own(self):
        for name, seed, refusal in self.CASES:
            if name == "oversized":
                continue  # the size is refused before the file is opened, as above
            with self.subTest(home=name):
                home = os.path.join(self.root, "owned-" + name)
                shutil.copytree(self.homes[name], home, symlinks=True)
                for folder, folders, files in os.walk(home):
                    for entry in [folder] + [os.path.join(folder, f) for f in files]:
                        os.lchown(entry, NOBODY, NOBODY)
                os.chmod(home, 0o755)
                self.check_readers(home, seed, refusal)
                owned = [path for path, entry in snapshot(home).items() if entry[1] == 0]
                self.assertEqual(owned, [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
