#!/usr/bin/python3
# A stand-in for logind's Inhibit on a private bus: each Inhibit(what, who, why, mode) returns
# the write end of a new pipe, as logind returns a descriptor that blocks sleep while open.
# Calls() lists the asks; Held() counts the descriptors the caller still holds open (a pipe
# whose write ends are all closed reads as hung up).
import os
import select
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.freedesktop.login1.Manager"


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")
        self.calls = []
        self.read_ends = []

    @dbus.service.method(IFACE, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        self.calls.append([str(what), str(who), str(why), str(mode)])
        r, w = os.pipe()
        self.read_ends.append(r)
        fd = dbus.types.UnixFd(w)  # takes a copy
        os.close(w)
        return fd

    @dbus.service.method(IFACE, in_signature="", out_signature="aas")
    def Calls(self):
        return self.calls

    @dbus.service.method(IFACE, in_signature="", out_signature="i")
    def Held(self):
        held = 0
        for r in self.read_ends:
            poller = select.poll()
            poller.register(r, select.POLLIN | select.POLLHUP)
            if not poller.poll(0):
                held += 1
        return held


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    manager = Manager(bus)
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del manager, name


main()
