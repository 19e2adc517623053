#!/usr/bin/env python3
"""Rewrites a zip with its members in name order, each dated
SOURCE_DATE_EPOCH (UTC), without extra fields, deflated at level 9:
CPack's zip lists them in the order the folder gives them (which differs
between file systems) and stamps the build's time.

    zip_normalise.py FILE.zip
"""

import os
import sys
import time
import zipfile


def main():
    path = sys.argv[1]
    when = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    # A zip cannot say a time before 1980.
    when = max(when, (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(path) as old:
        members = [(info, old.read(info)) for info in old.infolist()]
    members.sort(key=lambda m: m[0].filename)
    part = path + ".part"
    with zipfile.ZipFile(part, "w") as new:
        for info, data in members:
            out = zipfile.ZipInfo(info.filename, date_time=when)
            out.external_attr = info.external_attr
            out.create_system = 3  # Unix: the permissions in external_attr count
            out.compress_type = zipfile.ZIP_DEFLATED if data else zipfile.ZIP_STORED
            new.writestr(out, data, compresslevel=9)
    os.replace(part, path)


if __name__ == "__main__":
    main()
