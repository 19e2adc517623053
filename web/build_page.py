#!/usr/bin/env python3
"""Assembles vallix.html: the page, its style and script, the worker with the
WebAssembly core inline, and the text table (Japanese from
archive/messages.h, English from texts_en.json) in one file."""
import argparse
import base64
import hashlib
import json
import re
import sys
from pathlib import Path

DEFINITION = re.compile(r'inline constexpr char16_t (k\w+)\[\]\s*=\s*((?:u"(?:[^"\\]|\\.)*"\s*)+);')
PIECE = re.compile(r'u"((?:[^"\\]|\\.)*)"')


def japanese_texts(messages):
    texts = {}
    for name, body in DEFINITION.findall(messages):
        text = ''.join(PIECE.findall(body))
        escapes = {'n': '\n', '"': '"', '\\': '\\'}
        texts[name] = re.sub(r'\\(.)', lambda m: escapes[m.group(1)], text)
    return texts


def compact(script, name):
    """The script without its comment lines and indentation: the page must
    stay small. Safe while no string or template spans lines."""
    lines = script.split('\n')
    for number, line in enumerate(lines, 1):
        if line.count('`') % 2 or line.endswith('\\'):
            sys.exit(f'build_page.py: {name}:{number}: a string may span lines here')
    kept = (line.strip() for line in lines)
    return '\n'.join(line for line in kept if line and not line.startswith('//'))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--messages', required=True)
    parser.add_argument('--core', required=True)
    parser.add_argument('--version', required=True)
    parser.add_argument('--output', required=True)
    args = parser.parse_args()
    source = Path(args.source)

    japanese = japanese_texts(Path(args.messages).read_text(encoding='utf-8'))
    english = json.loads((source / 'texts_en.json').read_text(encoding='utf-8'))
    missing = [name for name in english if name not in japanese]
    if missing:
        sys.exit('build_page.py: not in messages.h: ' + ', '.join(missing))
    texts = {name: {'ja': japanese[name], 'en': english[name]} for name in english}

    worker = Path(args.core).read_text(encoding='utf-8') + '\n' + \
        compact((source / 'worker.js').read_text(encoding='utf-8'), 'worker.js')
    script = '\n'.join([
        'const VALLIX_VERSION = ' + json.dumps(args.version) + ';',
        'const TEXTS = ' + json.dumps(texts, ensure_ascii=False) + ';',
        'const WORKER_SOURCE = ' + json.dumps(worker) + ';',
        compact((source / 'page.js').read_text(encoding='utf-8'), 'page.js'),
    ])
    # No "</script" may end the inline script early.
    script = script.replace('</script', '<\\/script')
    # The hash covers the element's whole text: the template puts the script
    # on lines of its own.
    inline = '\n' + script + '\n'
    digest = base64.b64encode(hashlib.sha256(inline.encode('utf-8')).digest()).decode()
    page = (source / 'page.html').read_text(encoding='utf-8')
    page = page.replace('@SCRIPT_HASH@', 'sha256-' + digest)
    page = page.replace('@STYLE@', (source / 'page.css').read_text(encoding='utf-8'))
    page = page.replace('@VERSION@', args.version)
    page = page.replace('@SCRIPT@', script)
    Path(args.output).write_text(page, encoding='utf-8')


if __name__ == '__main__':
    main()
