#!/usr/bin/env python3
"""Runs vesk's case files: script text in, exact stdout, stderr and status out.

A case file holds many cases.  Each begins with a line "#### name"; the lines
after it, up to the first section line, are the script.  Section lines begin
with "## ":

  ## stdout:            expected standard output, the lines that follow
  ## stderr:            expected standard error, the lines that follow
  ## stdin:             standard input for the shell, the lines that follow
  ## file: NAME         a file created in the case's directory, the lines that follow
  ## stdout: TEXT       the same, one line given inline (a newline is added)
  ## stdout-repr: LIT   the same, as a Python string literal (exact bytes)
  ## status: N          expected exit status (default 0)
  ## args: WORDS        the shell's arguments, split like sh words
                        (default: "script", the file holding the script)
  ## argv: WORDS        words appended after "script" as positional parameters
  ## env: NAME=VALUE... extra environment variables (split like sh words)
  ## timeout: SECONDS   time limit (default 10; --timeout-scale multiplies it)
  ## skip: REASON       the case is not run
  ## skip-unless: CMD   the case is run only when CMD (run by the shell under
                        test with -c, in the case's directory) succeeds
  ## stderr-ignore:     standard error is not compared (for output the case
                        cannot control, such as an interactive shell's
                        warnings about a missing terminal)
  ## pty: ROWSxCOLS     run on a pseudo-terminal (TERM=dumb): stdin is typed
                        into it (symbols <c-X>, <esc>, <cr>, <tab> allowed),
                        stdout is everything the terminal showed with CR LF
                        turned into LF, and stderr is not separate

`--show` prints each case's actual output in the -repr forms instead of
checking it (handy for writing pty cases).

Missing stdout or stderr sections expect empty output.  Blank lines at the
end of a section are dropped (use the -repr form to expect them).  Lines before the first
case and lines beginning "# " directly after "####" lines are comments only
when they come before the script; inside a script they are script text.

Each case runs in a fresh temporary directory, which is also HOME, with a clean
environment (HOME, PATH, LC_ALL=C unless set, TMPDIR, ASAN_OPTIONS) and default signal
dispositions.  The program is started under the name "vesk".
"""

import argparse
import ast
import difflib
import os
import shlex
import signal
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

MULTI = ("stdout", "stderr", "stdin", "file")


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.script = []
        self.stdout = None
        self.stderr = None
        self.stdin = None
        self.files = {}
        self.status = 0
        self.args = None
        self.argv = []
        self.env = {}
        self.timeout = 10.0
        self.skip = None
        self.skip_unless = None
        self.pty = None
        self.stderr_ignore = False


def parse_cases(path):
    cases = []
    cur = None
    target = None  # (kind, name) of the multi-line section being filled
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()

    def close_section():
        nonlocal target
        target = None

    for lineno, raw in enumerate(lines, 1):
        if raw.startswith(b"#### "):
            close_section()
            cur = Case(raw[5:].decode("utf-8", "replace").strip(), lineno)
            cases.append(cur)
            continue
        if cur is None:
            continue
        if raw.startswith(b"## "):
            text = raw[3:].decode("utf-8", "surrogateescape")
            key, _, rest = text.partition(":")
            key = key.strip()
            rest = rest[1:] if rest.startswith(" ") else rest
            close_section()
            if key in ("stdout", "stderr", "stdin"):
                if rest.strip() == "":
                    setattr(cur, key, [])
                    target = (key, None)
                else:
                    setattr(cur, key, rest.encode("utf-8", "surrogateescape") + b"\n")
            elif key in ("stdout-repr", "stderr-repr", "stdin-repr"):
                val = ast.literal_eval(rest)
                if isinstance(val, str):
                    val = val.encode("utf-8", "surrogateescape")
                setattr(cur, key[:-5], val)
            elif key == "file":
                cur.files[rest.strip()] = []
                target = ("file", rest.strip())
            elif key == "status":
                cur.status = int(rest)
            elif key == "args":
                cur.args = shlex.split(rest)
            elif key == "argv":
                cur.argv = shlex.split(rest)
            elif key == "env":
                for w in shlex.split(rest):
                    k, _, v = w.partition("=")
                    cur.env[k] = v
            elif key == "timeout":
                cur.timeout = float(rest)
            elif key == "skip":
                cur.skip = rest or "skipped"
            elif key == "skip-unless":
                cur.skip_unless = rest
            elif key == "stderr-ignore":
                cur.stderr_ignore = True
            elif key == "pty":
                r, _, c = (rest.strip() or "24x80").partition("x")
                cur.pty = (int(r), int(c))
            else:
                raise SystemExit(f"{path}:{lineno}: unknown section {key!r}")
            continue
        if target is None:
            cur.script.append(raw)
        elif target[0] == "file":
            cur.files[target[1]].append(raw)
        else:
            getattr(cur, target[0]).append(raw)

    def join(v):
        if isinstance(v, list):
            # Blank lines that end a section only separate cases.
            while v and v[-1] == b"":
                v.pop()
            return b"".join(l + b"\n" for l in v)
        return v

    for c in cases:
        c.script = join(c.script)
        c.stdout = join(c.stdout) if c.stdout is not None else b""
        c.stderr = join(c.stderr) if c.stderr is not None else b""
        c.stdin = join(c.stdin)
        c.files = {k: join(v) for k, v in c.files.items()}
    return cases


def default_signals():
    for sig in range(1, signal.NSIG):
        if sig in (signal.SIGKILL, signal.SIGSTOP):
            continue
        try:
            signal.signal(sig, signal.SIG_DFL)
        except (OSError, ValueError):
            pass
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    os.setsid()


KEYS = {"<cr>": b"\r", "<esc>": b"\x1b", "<tab>": b"\t", "<bs>": b"\x7f",
        "<left>": b"\x1b[D", "<right>": b"\x1b[C", "<up>": b"\x1b[A", "<down>": b"\x1b[B"}


def keys_to_bytes(text):
    import re

    def sub(m):
        k = m.group(0).decode().lower()
        if k in KEYS:
            return KEYS[k]
        if len(k) == 5 and k.startswith("<c-"):
            return bytes([ord(k[3]) & 0x1f])
        if len(k) == 5 and k.startswith("<m-"):
            return b"\x1b" + k[3].encode()
        return m.group(0)

    return re.sub(rb"<[a-zA-Z-]+>", sub, text)


def run_on_pty(shell, args, tmp, env, case):
    import fcntl, pty, select, struct, termios, time
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(tmp)
            default_signals_nosid()
            os.execve(shell, ["vesk"] + args, env)
        finally:
            os._exit(127)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", case.pty[0], case.pty[1], 0, 0))
    data = keys_to_bytes(case.stdin or b"")
    out = b""
    deadline = time.monotonic() + case.timeout
    status = None
    while True:
        if data:
            try:
                n = os.write(master, data[:64])
                data = data[n:]
            except OSError:
                data = b""
        r, _, _ = select.select([master], [], [], 0.05)
        if r:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                break
            out += chunk
        wpid, st = os.waitpid(pid, os.WNOHANG)
        if wpid:
            status = st
            # Drain what is left.
            while True:
                r, _, _ = select.select([master], [], [], 0.05)
                if not r:
                    break
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                out += chunk
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(master)
            return out.replace(b"\r\n", b"\n"), b"", None, True
    if status is None:
        _, status = os.waitpid(pid, 0)
    os.close(master)
    code = os.waitstatus_to_exitcode(status)
    return out.replace(b"\r\n", b"\n"), b"", code, False


def default_signals_nosid():
    for sig in range(1, signal.NSIG):
        if sig in (signal.SIGKILL, signal.SIGSTOP):
            continue
        try:
            signal.signal(sig, signal.SIG_DFL)
        except (OSError, ValueError):
            pass
    signal.pthread_sigmask(signal.SIG_SETMASK, [])


def run_case(shell, bindir, case):
    with tempfile.TemporaryDirectory(prefix="vesk-case-") as tmp:
        with open(os.path.join(tmp, "script"), "wb") as f:
            f.write(case.script)
        for name, data in case.files.items():
            p = os.path.join(tmp, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
        env = {
            "HOME": tmp,
            "PATH": f"{bindir}:{os.environ.get('VESK_CASES_SHIM', bindir)}:/usr/local/bin:/usr/bin:/bin",
            "LC_ALL": "C",
            "TMPDIR": tmp,
            # A sanitizer build checks for leaks at every exit (the shell's
            # exit runs the check itself); a report fails the case.
            "ASAN_OPTIONS": "detect_leaks=1",
        }
        env.update(case.env)
        if env.get("LC_ALL") == "":
            del env["LC_ALL"]
        if case.skip_unless:
            probe = subprocess.run(["vesk", "-c", case.skip_unless], executable=shell, cwd=tmp, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=case.timeout)
            if probe.returncode != 0:
                return None
        args = case.args if case.args is not None else ["script"] + case.argv
        if case.pty:
            env.setdefault("TERM", "dumb")
            return run_on_pty(shell, args, tmp, env, case)
        try:
            p = subprocess.run(
                ["vesk"] + args,
                executable=shell,
                cwd=tmp,
                env=env,
                input=case.stdin,
                stdin=None if case.stdin is not None else subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                timeout=case.timeout,
                preexec_fn=default_signals,
            )
            return p.stdout, p.stderr, p.returncode, False
        except subprocess.TimeoutExpired as e:
            return e.stdout or b"", e.stderr or b"", None, True


def show_diff(label, want, got):
    w = want.decode("utf-8", "backslashreplace").splitlines(keepends=True)
    g = got.decode("utf-8", "backslashreplace").splitlines(keepends=True)
    out = [f"  {label} differs:\n"]
    for line in difflib.unified_diff(w, g, "expected", "actual", lineterm="\n"):
        out.append("    " + (line if line.endswith("\n") else line + "\\ (no newline)\n"))
    return "".join(out)


def check(args):
    path, shell, bindir, case = args
    if case.skip:
        return None
    ran = run_case(shell, bindir, case)
    if ran is None:
        return "SKIP"
    out, err, status, timed_out = ran
    problems = []
    if timed_out:
        problems.append(f"  timed out after {case.timeout}s\n")
    if out != case.stdout:
        problems.append(show_diff("stdout", case.stdout, out))
    if err != case.stderr and not case.stderr_ignore:
        problems.append(show_diff("stderr", case.stderr, err))
    if not timed_out and status != case.status:
        problems.append(f"  status: expected {case.status}, got {status}\n")
    if problems:
        return f"FAIL {path}:{case.line}: {case.name}\n" + "".join(problems)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", required=True)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--name", help="run only cases whose name contains this text")
    ap.add_argument("--show", action="store_true",
                    help="print each case's actual output as -repr sections instead of checking")
    ap.add_argument("--timeout-scale", type=float, default=1.0,
                    help="multiply every case's time limit (slow builds such as the sanitizer one)")
    ap.add_argument("files", nargs="+")
    opts = ap.parse_args()
    shell = os.path.abspath(opts.shell)
    bindir = os.path.join(os.path.dirname(shell), "tests", "bin")
    # The shell runs as plain "vesk"; a directory on PATH holding "vesk" as
    # the shell under test makes `vesk` and "$VESK" in a case run that same
    # shell, never whatever else the machine has.
    shim = tempfile.mkdtemp(prefix="vesk-shim-")
    os.symlink(shell, os.path.join(shim, "vesk"))
    os.environ["VESK_CASES_SHIM"] = shim
    try:
        return run_all(opts, shell, bindir)
    finally:
        import shutil
        shutil.rmtree(shim, ignore_errors=True)


def run_all(opts, shell, bindir):
    work = []
    for path in opts.files:
        for c in parse_cases(path):
            if opts.name and opts.name not in c.name:
                continue
            c.timeout *= opts.timeout_scale
            work.append((path, shell, bindir, c))
    if opts.show:
        for path, sh, bd, c in work:
            if c.skip:
                continue
            out, err, code, timed_out = run_case(sh, bd, c)
            print(f"#### {c.name}")
            print(f"## stdout-repr: {out!r}")
            print(f"## stderr-repr: {err!r}")
            print(f"## status: {code}" + (" (timed out)" if timed_out else ""))
        return 0
    failures = 0
    skipped = sum(1 for w in work if w[3].skip)
    with ProcessPoolExecutor(max_workers=opts.jobs) as pool:
        for result in pool.map(check, work):
            if result == "SKIP":
                skipped += 1
            elif result:
                failures += 1
                sys.stdout.write(result)
    print(f"{len(work) - failures - skipped} passed, {failures} failed, {skipped} skipped")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
