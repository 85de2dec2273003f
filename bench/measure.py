"""Runs programs and takes their measure."""
import contextlib
import dataclasses
import os
import shutil
import socket
import statistics
import subprocess
import time
import urllib.request
from pathlib import Path


@dataclasses.dataclass
class Sample:
    seconds: float
    cpu_seconds: float
    peak_bytes: int
    bytes_sent: int  # these two by the server's log
    requests: int


def summarise(samples):
    """The median of everything but memory, which is the worst seen."""
    def median(name):
        return statistics.median(getattr(sample, name) for sample in samples)
    return Sample(median("seconds"), median("cpu_seconds"), max(sample.peak_bytes for sample in samples),
                  round(median("bytes_sent")), round(median("requests")))


def measure(server, command, cwd=None):
    """Runs a command that must succeed, with nothing left over from the one before waiting to be written."""
    os.sync()
    server.take_traffic()
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, cwd=cwd)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise subprocess.CalledProcessError(process.returncode, command)
    return Sample(seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024, *server.take_traffic())


class Nginx(contextlib.AbstractContextManager):
    """Serves a folder on the loopback interface, from one process."""

    CONFIGURATION = """
        daemon off;
        master_process off;
        pid nginx.pid;
        events {{}}
        http {{
            client_body_temp_path temp;
            fastcgi_temp_path temp;
            proxy_temp_path temp;
            scgi_temp_path temp;
            uwsgi_temp_path temp;
            log_format sizes "$body_bytes_sent";
            access_log access.log sizes;
            sendfile on;
            server {{
                listen 127.0.0.1:{port};
                root "{root}";
                location = /.sync {{ access_log off; return 204; }}
            }}
        }}"""

    def __init__(self, root: Path, prefix: Path):
        with socket.create_server(("127.0.0.1", 0)) as probe:
            port = probe.getsockname()[1]
        self.url = f"http://127.0.0.1:{port}"
        self._log = prefix / "access.log"
        prefix.mkdir(exist_ok=True)
        (prefix / "nginx.conf").write_text(self.CONFIGURATION.format(port=port, root=root))
        (prefix / "nginx.pid").unlink(missing_ok=True)

        program = shutil.which("nginx") or "/usr/sbin/nginx"
        self._process = subprocess.Popen([program, "-p", f"{prefix}/", "-c", "nginx.conf", "-e", "stderr"])
        while not (prefix / "nginx.pid").exists():
            if self._process.poll() is not None:
                raise RuntimeError("nginx didn't start")
            time.sleep(0.01)

    def __exit__(self, *_):
        self._process.terminate()
        self._process.wait()

    def take_traffic(self):
        """The body bytes sent and the number of requests since the last call."""
        # A request is logged just after its last byte, and so before the next one is answered.
        urllib.request.build_opener(urllib.request.ProxyHandler({})).open(f"{self.url}/.sync").close()
        sizes = [int(line) for line in self._log.read_text().split()]
        os.truncate(self._log, 0)
        return sum(sizes), len(sizes)
