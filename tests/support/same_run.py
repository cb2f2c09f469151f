"""Compares runs of a program, (status, stdout, stderr) or the first of those, and
on a difference names the stream and its first differing line. unittest's own
diff of outputs of megabytes takes many minutes, and a test limit ends it first."""

import unittest

STREAMS = ("status", "standard output", "standard error")


def shown(value, most=200):
    text = repr(value)
    return text if len(text) <= most else text[:most] + "..."


def output_difference(stream, got, expected):
    """None where the two outputs agree, else where they first differ."""
    if got == expected:
        return None
    if not isinstance(got, bytes) or not isinstance(expected, bytes):
        return "%s: %s, expected %s" % (stream, shown(got), shown(expected))
    got_lines, expected_lines = got.split(b"\n"), expected.split(b"\n")
    sizes = "%d bytes, expected %d" % (len(got), len(expected))
    for number, (line, want) in enumerate(zip(got_lines, expected_lines), 1):
        if line != want:
            return "%s, line %d: %s, expected %s (%s)" % (stream, number, shown(line),
                                                           shown(want), sizes)
    return "%s: %d lines, expected %d (%s)" % (stream, len(got_lines), len(expected_lines),
                                               sizes)


def run_difference(got, expected):
    """None where two runs agree, else where they first differ."""
    if len(got) != len(expected):
        return "a run of %d items, expected %d" % (len(got), len(expected))
    for stream, part, want in zip(STREAMS, got, expected):
        problem = output_difference(stream, part, want)
        if problem:
            return problem
    return None


class RunTestCase(unittest.TestCase):
    def assertSameRun(self, got, expected):
        problem = run_difference(tuple(got), tuple(expected))
        if problem:
            self.fail(problem)

    def assertSameOutput(self, got, expected, stream="standard output"):
        problem = output_difference(stream, got, expected)
        if problem:
            self.fail(problem)
