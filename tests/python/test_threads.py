"""set_threads: the library's thread cap set, read back, put back by the
context manager, and conversions under a cap equal to those without."""

import threading

import numpy as np
import pytest

import kiv


def test_the_cap_is_set_read_and_put_back():
    all_threads = kiv.get_threads()
    assert kiv.get_thread_cap() == 0 and all_threads >= 1
    with kiv.set_threads(1) as limit:
        assert (limit.cap, limit.previous) == (1, 0)
        assert (kiv.get_thread_cap(), kiv.get_threads()) == (1, 1)
        # Another Python thread sees the same cap: it is the process's.
        seen = []
        t = threading.Thread(target=lambda: seen.append(kiv.get_threads()))
        t.start()
        t.join()
        assert seen == [1]
        with kiv.set_threads(2):
            assert kiv.get_threads() == min(2, all_threads)
        assert kiv.get_thread_cap() == 1
    assert (kiv.get_thread_cap(), kiv.get_threads()) == (0, all_threads)
    kiv.set_threads(all_threads + 100)  # more than there are changes nothing
    assert kiv.get_threads() == all_threads
    kiv.set_threads(None)
    assert kiv.get_thread_cap() == 0


def test_a_block_that_raises_puts_the_cap_back():
    with pytest.raises(ZeroDivisionError):
        with kiv.set_threads(3):
            1 / 0
    assert kiv.get_thread_cap() == 0


@pytest.mark.parametrize("bad", [-1, 1.5, "4", 1 << 32])
def test_refused_caps(bad):
    with pytest.raises(kiv.KivValueError, match="threads"):
        kiv.set_threads(bad)
    assert kiv.get_thread_cap() == 0


def test_conversions_and_loads_under_a_cap_are_the_same(tmp_path, rng):
    m = rng.integers(0, 4096, (256, 320), dtype=np.uint16)
    path = tmp_path / "rec.mraw"
    with kiv.MrawWriter(path, 320, 256, 12) as w:
        w.write(m)
    want = [kiv.demosaic(m, mode=mode, sensor=10, bits=12) for mode in (0, 1, 2)]
    with kiv.set_threads(1), kiv.MrawReader(path, 320, 256, 12) as r:
        np.testing.assert_array_equal(r[0], m)
        for mode in (0, 1, 2):
            np.testing.assert_array_equal(kiv.demosaic(m, mode=mode, sensor=10, bits=12), want[mode])
