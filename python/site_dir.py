"""Prints where this interpreter looks for packages inside an install
prefix, relative to the prefix (for example lib/python3.11/dist-packages),
or nothing when it looks nowhere inside it. Run by `cmake --install`:

    python3 site_dir.py PREFIX
"""

import os
import site
import sys


def main() -> None:
    prefix = os.path.realpath(sys.argv[1])
    places = list(site.getsitepackages()) + list(sys.path)
    if site.ENABLE_USER_SITE:
        places.append(site.getusersitepackages())
    for place in places:
        if os.path.basename(place) not in ("site-packages", "dist-packages"):
            continue
        real = os.path.realpath(place)
        if real.startswith(prefix + os.sep):
            print(os.path.relpath(real, prefix))
            return


main()
