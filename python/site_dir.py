"""Prints where a package installed under PREFIX is found by this interpreter.

The user's site-packages for the user's prefix (~/.local), the interpreter's own directory when
it lies under PREFIX (Debian: /usr/local/lib/python3.X/dist-packages), else PREFIX's
site-packages of the plain layout.
"""
import os
import site
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
if prefix == os.path.abspath(site.getuserbase()):
    path = sysconfig.get_path("platlib", sysconfig.get_preferred_scheme("user"),
                              vars={"userbase": prefix})
else:
    path = sysconfig.get_path("platlib")
    if not path.startswith(prefix + os.sep):
        path = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
print(path, end="")
