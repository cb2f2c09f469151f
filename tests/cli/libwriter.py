"""The tests' archive writer (tests/support/archive_writer.py), as quenlark-dump's
tests have always imported it."""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from archive_writer import Import, Library, Raw, gnu_archive  # noqa: E402,F401
