#!/usr/bin/env python3
"""An X client of the end-to-end tests, doing what a Linux program beside Wine does.

x_client.py drop X Y URI...    drags the URIs (text/uri-list) onto the window at
                               X,Y of Wine's screen with the XDND protocol, as a
                               file manager drops files, and prints what the
                               target answered: "accepted 1|0", "finished 1|0"
x_client.py clipboard          reads the CLIPBOARD selection as UTF8_STRING, as a
                               Linux editor pastes it: "utf8 HEX" ("none" if empty)

Every answer ends with a line "end", so that a reader that cannot wait for this
process knows it is complete. Waits last 10 s times QUENLARK_TIME_FACTOR.
The end-to-end driver starts it from inside Wine (Wine runs a Linux program's
command line as is) on the display of the test's Xvfb.
"""
import os
import sys
import time

try:
    from Xlib import X, display, protocol
except ImportError:  # answered below, so that the driver can say why
    X = None

XDND_VERSION = 5


def timeout_seconds():
    try:
        factor = max(1, int(os.environ.get("QUENLARK_TIME_FACTOR", "1")))
    except ValueError:
        factor = 1
    return 10.0 * factor


class Client:
    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root
        self.window = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)

    def atom(self, name):
        return self.display.intern_atom(name)

    def wait_for(self, wanted, on_event=None):
        """The first event for which `wanted` gives something; None at the timeout.
        Events before it go to `on_event`."""
        end = time.monotonic() + timeout_seconds()
        while time.monotonic() < end:
            while self.display.pending_events():
                event = self.display.next_event()
                found = wanted(event)
                if found is not None:
                    return found
                if on_event:
                    on_event(event)
            time.sleep(0.005)
        return None


def wine_desktop_origin(client):
    """Where Wine's virtual desktop window stands on the X screen: Wine's screen
    coordinates start there."""
    wm_name = client.atom("WM_NAME")
    for child in client.root.query_tree().children:
        name = child.get_full_property(wm_name, X.AnyPropertyType)
        if name is not None and bytes(name.value).endswith(b"- Wine desktop"):
            at = child.translate_coords(client.root, 0, 0)
            return -at.x, -at.y
    return 0, 0


def drop_target(client, x, y):
    """The deepest window under the point that says it takes XDND drops, with its
    protocol version, as a drag source looks for it while the pointer moves."""
    aware = client.atom("XdndAware")
    found, version = None, 0
    window = client.root
    while window:
        prop = window.get_full_property(aware, X.AnyPropertyType)
        if prop is not None and len(prop.value):
            found, version = window, int(prop.value[0])
        window = window.translate_coords(client.root, x, y).child
    return found, version


def drop(client, x, y, uris):
    atom = client.atom
    selection, uri_list = atom("XdndSelection"), atom("text/uri-list")
    data = "".join(uri + "\r\n" for uri in uris).encode("ascii")
    left, top = wine_desktop_origin(client)
    x, y = x + left, y + top
    target, version = drop_target(client, x, y)
    if target is None:
        print("no-target")
        return
    client.window.set_selection_owner(selection, X.CurrentTime)

    def send(name, *values):
        # data.l[0] names the source window; the message's own values follow.
        values = [client.window.id] + list(values) + [0] * (4 - len(values))
        event = protocol.event.ClientMessage(window=target, client_type=atom(name),
                                             data=(32, values))
        target.send_event(event, event_mask=0)
        client.display.flush()

    def serve(event):
        # The target asks for the data (Wine does at XdndEnter already).
        if event.type != X.SelectionRequest:
            return
        prop = event.property or event.target
        if event.selection == selection and event.target == uri_list:
            event.requestor.change_property(prop, uri_list, 8, data)
        else:
            prop = X.NONE
        event.requestor.send_event(protocol.event.SelectionNotify(
            time=event.time, requestor=event.requestor, selection=event.selection,
            target=event.target, property=prop))
        client.display.flush()

    def message(name):
        wanted = atom(name)
        return lambda e: e if e.type == X.ClientMessage and e.client_type == wanted else None

    send("XdndEnter", min(version, XDND_VERSION) << 24, uri_list)
    send("XdndPosition", 0, (x << 16) | y, X.CurrentTime, atom("XdndActionCopy"))
    status = client.wait_for(message("XdndStatus"), serve)
    accepted = status is not None and bool(status.data[1][1] & 1)
    print("accepted %d" % accepted)
    if not accepted:
        send("XdndLeave")
        return
    send("XdndDrop", 0, X.CurrentTime)
    finished = client.wait_for(message("XdndFinished"), serve)
    print("finished %d" % (finished is not None and bool(finished.data[1][1] & 1)))


def clipboard(client):
    prop = client.atom("QUENLARK_E2E_PASTE")
    client.window.convert_selection(client.atom("CLIPBOARD"), client.atom("UTF8_STRING"), prop,
                                    X.CurrentTime)
    client.display.flush()
    notify = client.wait_for(lambda e: e if e.type == X.SelectionNotify else None)
    value = None
    if notify is not None and notify.property != X.NONE:
        value = client.window.get_full_property(prop, X.AnyPropertyType)
    print("utf8 " + bytes(value.value).hex() if value is not None else "none")


def main():
    try:
        if X is None:
            raise RuntimeError("no module Xlib for %s: install python3-xlib (scripts/setup.sh)"
                               % sys.executable)
        client = Client()
        if sys.argv[1:2] == ["drop"]:
            drop(client, int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:])
        elif sys.argv[1:] == ["clipboard"]:
            clipboard(client)
        else:
            print("usage: x_client.py drop X Y URI... | clipboard")
    except Exception as error:  # said to the driver, which shows it
        print("error: %s" % error)
    finally:
        print("end")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
