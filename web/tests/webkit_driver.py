#!/usr/bin/python3
"""Drives one WebKitGTK view for the browser tests (harness.mjs): one JSON
request a line on stdin, one JSON answer a line on stdout.

  {"id", "op": "load", "url"}            loads and waits for the load's end
  {"id", "op": "eval", "body"}           runs an async function body in the
                                         page; its JSON-encoded result
  {"id", "op": "files", "paths"}         the answer to the next file chooser
  {"id", "op": "downloads", "folder"}    where downloads land from now on
  {"id", "op": "screenshot", "path"}     the whole page as PNG
Downloads are told as {"event": "download", "path"} once complete.
Usage: webkit_driver.py LANGUAGE (ja-JP, en-US)."""
import json
import os
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

out = sys.stdout


def say(message):
    out.write(json.dumps(message) + '\n')
    out.flush()


class Driver:
    def __init__(self, language):
        self.context = WebKit2.WebContext.get_default()
        self.context.set_preferred_languages([language])
        self.context.set_cache_model(WebKit2.CacheModel.DOCUMENT_VIEWER)
        self.view = WebKit2.WebView.new_with_context(self.context)
        settings = self.view.get_settings()
        settings.set_enable_write_console_messages_to_stdout(False)
        self.window = Gtk.Window()
        self.window.set_default_size(1100, 760)
        self.window.add(self.view)
        self.window.show_all()
        self.files = []
        self.folder = '/tmp'
        self.loading = None
        self.view.connect('load-changed', self.load_changed)
        self.view.connect('run-file-chooser', self.choose_files)
        self.context.connect('download-started', self.download_started)
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.read)

    def load_changed(self, view, event):
        if event == WebKit2.LoadEvent.FINISHED and self.loading is not None:
            say({'id': self.loading})
            self.loading = None

    def choose_files(self, view, request):
        request.select_files(self.files)
        self.files = []
        return True

    def download_started(self, context, download):
        def destination(download, suggested):
            download.set_allow_overwrite(True)
            download.set_destination('file://' + os.path.join(self.folder, suggested))
            return True

        def finished(download):
            say({'event': 'download', 'path': download.get_destination()[len('file://'):]})

        download.connect('decide-destination', destination)
        download.connect('finished', finished)

    def read(self, source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        request = json.loads(line)
        rid = request['id']
        op = request['op']
        try:
            if op == 'load':
                self.loading = rid
                self.view.load_uri(request['url'])
            elif op == 'eval':
                self.view.call_async_javascript_function(
                    'return JSON.stringify(await (async () => {' + request['body'] + '})());', -1,
                    None, None, None, None, self.evaluated, rid)
            elif op == 'files':
                self.files = request['paths']
                say({'id': rid})
            elif op == 'downloads':
                self.folder = request['folder']
                say({'id': rid})
            elif op == 'screenshot':
                self.view.get_snapshot(WebKit2.SnapshotRegion.FULL_DOCUMENT,
                                       WebKit2.SnapshotOptions.NONE, None, self.snapped,
                                       (rid, request['path']))
            else:
                say({'id': rid, 'error': 'unknown op ' + op})
        except Exception as error:  # noqa: BLE001 - said to the caller
            say({'id': rid, 'error': str(error)})
        return True

    def evaluated(self, view, result, rid):
        try:
            value = view.call_async_javascript_function_finish(result)
            say({'id': rid, 'value': value.to_string() if not value.is_undefined() else 'null'})
        except GLib.Error as error:
            say({'id': rid, 'error': error.message})

    def snapped(self, view, result, task):
        rid, path = task
        try:
            view.get_snapshot_finish(result).write_to_png(path)
            say({'id': rid})
        except GLib.Error as error:
            say({'id': rid, 'error': error.message})


Driver(sys.argv[1] if len(sys.argv) > 1 else 'ja-JP')
Gtk.main()
