#!/usr/bin/env python3
"""Assembles vallix.html: the page, its style and script, the worker with the
WebAssembly core inline, and the text table (both languages, as page_texts
prints them from texts/ui_texts.def) in one file."""
import argparse
import base64
import hashlib
import json
import re
import sys
from pathlib import Path

# The names the page's sources ask for: each must be in the table.
TEXT_NAME = re.compile(r"""(?:\bt\(|showMessage\(|data-text=)['"](k\w+)['"]""")


def check_names(texts, sources):
    for name, source in sources.items():
        unknown = sorted(set(TEXT_NAME.findall(source)) - set(texts))
        if unknown:
            sys.exit(f'build_page.py: {name} asks for texts not in page_texts: ' + ', '.join(unknown))


def compact(script, name):
    """The script without its comment lines and indentation: the page must
    stay small. Safe while no string or template spans lines."""
    lines = script.split('\n')
    for number, line in enumerate(lines, 1):
        if line.count('`') % 2 or line.endswith('\\'):
            sys.exit(f'build_page.py: {name}:{number}: a string may span lines here')
    kept = (line.strip() for line in lines)
    return '\n'.join(line for line in kept if line and not line.startswith('//'))


def compact_style(style):
    """The style sheet without its comments and indentation."""
    style = re.sub(r'/\*.*?\*/', '', style, flags=re.S)
    return '\n'.join(line.strip() for line in style.split('\n') if line.strip())


def template_literal(text):
    """`text` as a JavaScript template literal: the worker's source is mostly
    double quotes and line ends, each of which a JSON string doubles."""
    return '`' + text.replace('\\', '\\\\').replace('`', '\\`').replace('${', '\\${') + '`'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--texts', required=True)
    parser.add_argument('--core', required=True)
    parser.add_argument('--version', required=True)
    parser.add_argument('--output', required=True)
    args = parser.parse_args()
    source = Path(args.source)

    texts = json.loads(Path(args.texts).read_text(encoding='utf-8'))
    check_names(texts, {name: (source / name).read_text(encoding='utf-8')
                        for name in ('page.html', 'page.js', 'worker.js')})

    worker = Path(args.core).read_text(encoding='utf-8') + '\n' + \
        compact((source / 'worker.js').read_text(encoding='utf-8'), 'worker.js')
    script = '\n'.join([
        'const VALLIX_VERSION = ' + json.dumps(args.version) + ';',
        'const TEXTS = ' + json.dumps(texts, ensure_ascii=False, separators=(',', ':')) + ';',
        'const WORKER_SOURCE = ' + template_literal(worker) + ';',
        compact((source / 'page.js').read_text(encoding='utf-8'), 'page.js'),
    ])
    # No "</script" may end the inline script early.
    script = script.replace('</script', '<\\/script')
    # The hash covers the element's whole text: the template puts the script
    # on lines of its own.
    inline = '\n' + script + '\n'
    digest = base64.b64encode(hashlib.sha256(inline.encode('utf-8')).digest()).decode()
    # The markup's indentation goes too: a line end already separates.
    page = re.sub(r'\n[ \t]+', '\n', (source / 'page.html').read_text(encoding='utf-8'))
    page = page.replace('@SCRIPT_HASH@', 'sha256-' + digest)
    page = page.replace('@STYLE@', compact_style((source / 'page.css').read_text(encoding='utf-8')))
    page = page.replace('@VERSION@', args.version)
    page = page.replace('@SCRIPT@', script)
    Path(args.output).write_text(page, encoding='utf-8')


if __name__ == '__main__':
    main()
