#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Thumbnails made by the clients file managers use, as they use them.

GNOME's thumbnail factory as Nautilus drives it (can_thumbnail, then
generate_thumbnail, which runs the thumbnailer in GNOME's bubblewrap
sandbox, then save_thumbnail or, when that failed, create_failed_thumbnail),
or tumbler as Thunar drives it (Queue on org.freedesktop.thumbnails.
Thumbnailer1, on a session bus of its own, then Ready or Error). Both find
meshlark.thumbnailer and the MIME types in PREFIX's share folder. Every
PICTURE must come out as the picture the thumbnailer itself makes at the
same size, pixel for pixel, in the client's cache (and not an empty
one); every FAILURE as the
client's record of a failure, with no picture.

usage: clients.py gnome|tumbler PREFIX WORK [--runs N]
                  [--pictures FILE...] [--failures FILE...]
PREFIX is where meshlark is installed (/usr for the package), WORK an
empty folder for the clients' home, caches and bus. With --runs, the
direct run and GNOME's make each picture N times more, and the medians
are printed. Status 0, 1 when a file did not come out as it should, 77
when the client cannot run here (the reason on standard output).
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time

SKIP = 77
# The freedesktop "normal" size, which both clients ask for first.
SIZE = 128


def skip(why):
    print(f"skip: {why}")
    sys.exit(SKIP)


def set_environment(prefix, work):
    """A home, caches and settings of the test's own, the prefix's share
    folder where both clients look for thumbnailers and MIME types, and its
    programs on the path. Set before GLib reads any of it."""
    home = os.path.join(work, "home")
    for sub in (".cache", ".local/share", ".config"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.environ.update(
        HOME=home,
        XDG_CACHE_HOME=os.path.join(home, ".cache"),
        XDG_DATA_HOME=os.path.join(home, ".local/share"),
        XDG_CONFIG_HOME=os.path.join(home, ".config"),
        GSETTINGS_BACKEND="memory",
        GIO_USE_VFS="local",
    )
    for name in ("DBUS_SESSION_BUS_ADDRESS", "MESA_SHADER_CACHE_DISABLE",
                 "MESA_SHADER_CACHE_DIR", "XDG_DATA_DIRS"):
        os.environ.pop(name, None)
    # A build with AddressSanitizer: LeakSanitizer stops the process with
    # ptrace, which the seccomp filter of GNOME's sandbox refuses.
    os.environ["ASAN_OPTIONS"] = ":".join(
        o for o in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0") if o)
    path = [os.path.join(work, "bin"), os.path.join(prefix, "bin")]
    if os.path.realpath(prefix) != "/usr":
        os.environ["XDG_DATA_DIRS"] = os.path.join(prefix, "share") + ":/usr/share"
        # GNOME's sandbox holds /usr alone: a bwrap ahead of the real one on
        # the path shows the prefix inside it too, read-only, at a place of
        # its own (the sandbox's /tmp is a folder of GNOME's).
        inside = "/run/meshlark-prefix"
        path.append(inside + "/bin")
        os.makedirs(os.path.join(work, "bin"), exist_ok=True)
        wrapper = os.path.join(work, "bin", "bwrap")
        with open(wrapper, "w") as out:
            out.write("#!/bin/sh\n"
                      f"exec /usr/bin/bwrap --ro-bind '{prefix}' {inside} \"$@\"\n")
        os.chmod(wrapper, 0o755)
    os.environ["PATH"] = ":".join(path + ["/usr/bin", "/bin"])


def describe(path):
    """The file's URI, MIME type and modification time, as a file manager
    learns them through GIO."""
    from gi.repository import Gio
    f = Gio.File.new_for_path(os.path.abspath(path))
    info = f.query_info("standard::content-type,time::modified",
                        Gio.FileQueryInfoFlags.NONE, None)
    return (f.get_uri(), info.get_content_type(),
            info.get_attribute_uint64("time::modified"))


def cache_file(uri, kind):
    """Where a client keeps the thumbnail of uri: the freedesktop cache,
    named by the MD5 of the URI."""
    name = hashlib.md5(uri.encode()).hexdigest() + ".png"
    return os.path.join(os.environ["XDG_CACHE_HOME"], "thumbnails", kind, name)


def pixels(path):
    from gi.repository import GdkPixbuf
    p = GdkPixbuf.Pixbuf.new_from_file(path)
    if not p.get_has_alpha():
        p = p.add_alpha(False, 0, 0, 0)
    row = p.get_width() * 4
    data = p.get_pixels()
    return (p.get_width(), p.get_height(),
            b"".join(data[y * p.get_rowstride():y * p.get_rowstride() + row]
                     for y in range(p.get_height())))


class Report:
    def __init__(self, client):
        self.client = client
        self.failed = 0
        self.passed = 0

    def ok(self, name, what):
        self.passed += 1
        print(f"ok: {self.client}: {name}: {what}")

    def fail(self, name, what):
        self.failed += 1
        print(f"FAIL: {self.client}: {name}: {what}")


def direct_run(thumbnailer, path, out):
    """The thumbnailer run as a user runs it; its status and seconds."""
    start = time.monotonic()
    r = subprocess.run([thumbnailer, "-s", str(SIZE), path, out],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return r.returncode, time.monotonic() - start, r.stderr.strip()


def expected(thumbnailer, work, files, report):
    """The picture the thumbnailer itself makes of each file, or None where
    it fails; a file that does not come out as its list says fails here."""
    want = {}
    folder = os.path.join(work, "direct")
    os.makedirs(folder, exist_ok=True)
    for i, (path, picture) in enumerate(files):
        out = os.path.join(folder, f"{i}.png")
        status, _, err = direct_run(thumbnailer, path, out)
        name = os.path.basename(path)
        if (status == 0) != picture:
            report.fail(name, f"the thumbnailer itself gives status {status}"
                              f" ({err or 'no message'})")
        want[path] = pixels(out) if status == 0 else None
        if want[path] is not None and not any(want[path][2][3::4]):
            report.fail(name, "the thumbnailer's picture is empty")
    return want


def gnome_sandbox_folders():
    return {n for n in os.listdir("/tmp")
            if n.startswith("gnome-desktop-thumbnailer-")}


def left_in(folders):
    """What a thumbnailer left in GNOME's sandbox folders: anything but the
    input and output GNOME puts there itself (and removes with the folder).
    Another run's folder, at work beside ours, holds only those."""
    left = []
    for folder in folders:
        try:
            names = os.listdir(os.path.join("/tmp", folder))
        except OSError:
            continue
        left += [f"{folder}/{n}" for n in names
                 if n != "gnome-desktop-thumbnailer.png"
                 and not n.startswith("gnome-desktop-file-to-thumbnail.")]
    return left


def run_gnome(files, want, report):
    import gi
    try:
        gi.require_version("GnomeDesktop", "3.0")
        from gi.repository import GnomeDesktop, GLib
    except (ValueError, ImportError) as e:
        skip(f"GNOME's thumbnail factory cannot be loaded: {e}")
    probe = subprocess.run(["/usr/bin/bwrap", "--dev-bind", "/", "/",
                            "--unshare-all", "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        skip(f"bubblewrap cannot make a sandbox here: {probe.stderr.strip()}")
    factory = GnomeDesktop.DesktopThumbnailFactory.new(
        GnomeDesktop.DesktopThumbnailSize.NORMAL)
    before = gnome_sandbox_folders()
    for path, _ in files:
        name = os.path.basename(path)
        uri, mime, mtime = describe(path)
        if not factory.can_thumbnail(uri, mime, mtime):
            report.fail(name, f"can_thumbnail is false for {mime}")
            continue
        why = "no message"
        try:
            made = factory.generate_thumbnail(uri, mime, None)
        except GLib.Error as e:
            made, why = None, e.message
        if made is not None:
            factory.save_thumbnail(made, uri, mtime, None)
        else:
            factory.create_failed_thumbnail(uri, mtime, None)
        saved = factory.lookup(uri, mtime)
        if want[path] is None:
            if saved is not None or made is not None:
                report.fail(name, "a thumbnail of a file the thumbnailer refuses")
            elif not factory.has_valid_failed_thumbnail(uri, mtime):
                report.fail(name, "no failure recorded")
            else:
                report.ok(name, f"failure recorded ({why})")
        elif saved is None:
            report.fail(name, f"no thumbnail ({why})")
        elif pixels(saved) != want[path]:
            report.fail(name, "the thumbnail is not the thumbnailer's picture")
        else:
            report.ok(name, f"{mime}: the thumbnailer's picture, saved")
    left = left_in(gnome_sandbox_folders() - before)
    if left:
        report.fail("sandbox", f"files left in GNOME's folders: {sorted(left)}")


def start_bus(work):
    """A session bus of the test's own; its process and address."""
    if shutil.which("dbus-daemon") is None:
        skip("dbus-daemon is not installed")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                            "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, cwd=work)
    address = bus.stdout.readline().strip()
    if not address:
        bus.kill()
        skip(f"no session bus can be made here: {bus.stderr.read().strip()}")
    return bus, address


def run_tumbler(files, want, work, report):
    from gi.repository import Gio, GLib
    bus, address = start_bus(work)
    try:
        connection = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        service = "org.freedesktop.thumbnails.Thumbnailer1"
        object_path = "/org/freedesktop/thumbnails/Thumbnailer1"
        loop = GLib.MainLoop()
        ready, errors, finished = set(), {}, []

        def on_signal(_c, _sender, _path, _iface, signal, params):
            values = params.unpack()
            if signal == "Ready":
                ready.update(values[1])
            elif signal == "Error":
                for uri in values[1]:
                    errors[uri] = values[3]
            elif signal == "Finished":
                finished.append(values[0])
                loop.quit()

        connection.signal_subscribe(None, service, None, object_path, None,
                                    Gio.DBusSignalFlags.NONE, on_signal)
        described = {path: describe(path) for path, _ in files}
        uris = [described[path][0] for path, _ in files]
        mimes = [described[path][1] for path, _ in files]
        try:
            connection.call_sync(
                service, object_path, service, "Queue",
                GLib.Variant("(asasssu)", (uris, mimes, "normal", "default", 0)),
                GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 30000, None)
        except GLib.Error as e:
            skip(f"tumbler does not answer on the bus: {e.message}")
        GLib.timeout_add_seconds(60, loop.quit)
        loop.run()
        if not finished:
            report.fail("queue", "no Finished signal within 60 s")
        for path, _ in files:
            name = os.path.basename(path)
            uri, mime = described[path][:2]
            saved = cache_file(uri, "normal")
            if want[path] is None:
                if uri in ready or os.path.exists(saved):
                    report.fail(name, "a thumbnail of a file the thumbnailer refuses")
                elif uri not in errors:
                    report.fail(name, "neither Ready nor Error")
                else:
                    report.ok(name, f"Error ({errors[uri]})")
            elif uri not in ready:
                report.fail(name, f"not Ready ({errors.get(uri, 'no Error either')})")
            elif not os.path.exists(saved):
                report.fail(name, "Ready, but no thumbnail in the cache")
            elif pixels(saved) != want[path]:
                report.fail(name, "the thumbnail is not the thumbnailer's picture")
            else:
                report.ok(name, f"{mime}: Ready, the thumbnailer's picture")
    finally:
        bus.terminate()
        bus.wait()


def figures(thumbnailer, files, work, runs):
    """The seconds of the direct run and of GNOME's factory for each
    picture, medians of runs after one run that fills Mesa's shader cache."""
    from gi.repository import GnomeDesktop
    factory = GnomeDesktop.DesktopThumbnailFactory.new(
        GnomeDesktop.DesktopThumbnailSize.NORMAL)
    out = os.path.join(work, "direct", "bench.png")
    ratios = []
    for path, picture in files:
        if not picture:
            continue
        uri, mime, _ = describe(path)
        direct_run(thumbnailer, path, out)
        direct, sandboxed = [], []
        for _ in range(runs):
            direct.append(direct_run(thumbnailer, path, out)[1])
            start = time.monotonic()
            factory.generate_thumbnail(uri, mime, None)
            sandboxed.append(time.monotonic() - start)
        ratio = statistics.median(sandboxed) / statistics.median(direct)
        ratios.append(ratio)
        print(f"time: {os.path.basename(path)}: direct "
              f"{statistics.median(direct) * 1000:.1f} ms "
              f"({min(direct) * 1000:.1f}-{max(direct) * 1000:.1f}), "
              f"GNOME's factory {statistics.median(sandboxed) * 1000:.1f} ms "
              f"({min(sandboxed) * 1000:.1f}-{max(sandboxed) * 1000:.1f}): "
              f"{ratio:.2f} x")
    if ratios:
        print(f"time: GNOME's factory over the direct run: median "
              f"{statistics.median(ratios):.2f} x, "
              f"{min(ratios):.2f}-{max(ratios):.2f} x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("client", choices=("gnome", "tumbler"))
    parser.add_argument("prefix")
    parser.add_argument("work")
    parser.add_argument("--runs", type=int, default=0)
    parser.add_argument("--pictures", nargs="*", default=[])
    parser.add_argument("--failures", nargs="*", default=[])
    args = parser.parse_args()
    prefix = os.path.abspath(args.prefix)
    work = os.path.abspath(args.work)
    thumbnailer = os.path.join(prefix, "bin", "meshlark-thumbnailer")
    for needed in (thumbnailer,
                   os.path.join(prefix, "share", "thumbnailers",
                                "meshlark.thumbnailer")):
        if not os.path.exists(needed):
            print(f"FAIL: {needed} is not installed")
            return 1
    set_environment(prefix, work)
    try:
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        gi.require_version("Gio", "2.0")
    except (ImportError, ValueError) as e:
        skip(f"python3-gi cannot be loaded: {e}")
    files = ([(p, True) for p in args.pictures]
             + [(p, False) for p in args.failures])
    report = Report(args.client)
    want = expected(thumbnailer, work, files, report)
    if args.client == "gnome":
        run_gnome(files, want, report)
        if args.runs > 0:
            figures(thumbnailer, files, work, args.runs)
    else:
        run_tumbler(files, want, work, report)
    print(f"{report.client}: {report.passed} passed, {report.failed} failed")
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
