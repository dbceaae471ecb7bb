#!/usr/bin/python3
"""A read-only view of a folder whose reads are paced to a given speed, as
slow storage (a network mount, an old USB stick) would deliver them.

Usage: throttled-fs.py SOURCE MOUNTPOINT BYTES_PER_SECOND
Runs in the foreground until unmounted (fusermount -u MOUNTPOINT). While a
file named .hang exists in SOURCE, reads do not return, as on a network
mount whose server has gone. Every read reaches this program (direct I/O),
so the page cache never answers for the storage."""

import errno
import os
import sys
import threading
import time

import fusepy


class Throttled(fusepy.Operations):
    def __init__(self, root, rate):
        self.root = root
        self.rate = rate
        self.pacing = threading.Lock()
        self.ready = time.monotonic()  # when the storage can deliver the next byte

    def _path(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._path(path))
        except OSError as error:
            raise fusepy.FuseOSError(error.errno)
        keys = ("st_mode", "st_nlink", "st_size", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise fusepy.FuseOSError(errno.EROFS)
        return os.open(self._path(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        while os.path.exists(os.path.join(self.root, ".hang")):
            time.sleep(0.05)
        data = os.pread(fh, size, offset)
        # One device: requests wait for each other, each for its own length.
        with self.pacing:
            now = time.monotonic()
            self.ready = max(self.ready, now) + len(data) / self.rate
            delay = self.ready - now
        time.sleep(delay)
        return data

    def release(self, path, fh):
        os.close(fh)
        return 0


if __name__ == "__main__":
    source, mountpoint, rate = sys.argv[1], sys.argv[2], float(sys.argv[3])
    fusepy.FUSE(Throttled(source, rate), mountpoint, foreground=True, ro=True, nothreads=False, direct_io=True)
