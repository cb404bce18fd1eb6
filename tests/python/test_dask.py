"""Recordings as lazy Dask arrays on dask.distributed: chunks read by the
worker processes through readers of their own, per-frame means and a frame
range's colour conversion equal to NumPy's on the same frames."""

import logging
import os
import pickle

import numpy as np
import pytest

import kiv

distributed = pytest.importorskip("distributed")


@pytest.fixture
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                       silence_logs=logging.ERROR)
    with cluster, distributed.Client(cluster) as c:
        yield c


@pytest.fixture
def recording(tmp_path, rng):
    frames = rng.integers(0, 4096, (10, 16, 24), dtype=np.uint16)
    path = tmp_path / "rec.mraw"
    with kiv.MrawWriter(path, 24, 16, 12) as w:
        for f in frames:
            w.write(f)
    return path, frames


def colour(block):
    return np.stack([kiv.demosaic(f, mode=1, sensor=10, bits=12, gains=(1.5, 1, 1.25)) for f in block])


def test_means_and_colour_on_two_worker_processes(client, recording):
    path, frames = recording
    with kiv.MrawReader(path, 24, 16, 12) as r:
        array = r.to_dask(frames_per_chunk=3)
    assert array.shape == frames.shape and array.dtype == np.uint16 and array.chunks[0] == (3, 3, 3, 1)
    # The graph carries where the frames are, never the frames.
    assert len(pickle.dumps(dict(array.__dask_graph__()))) < 8000
    means = array.mean(axis=(1, 2)).compute()
    np.testing.assert_allclose(means, frames.mean(axis=(1, 2)))
    part = array[2:8]
    rgb = part.map_blocks(colour, new_axis=3, chunks=part.chunks + ((3,),), dtype=np.uint16).compute()
    np.testing.assert_array_equal(rgb, colour(frames[2:8]))
    # The workers opened readers of their own; the client read nothing.
    opened = client.run(lambda: [(r.path, os.getpid()) for r in kiv.readers._worker_readers.values()])
    assert all(paths == [(str(path), paths[0][1])] for paths in opened.values()) and len(opened) == 2
    assert not kiv.readers._worker_readers


def test_open_dask_and_what_it_refuses(recording):
    path, frames = recording
    array = kiv.open_dask(path, 24, 16, 12)  # one chunk by default for so small a recording
    assert array.chunks[0] == (10,)
    np.testing.assert_array_equal(array[4:6, 1:3, ::5].compute(scheduler="sync"), frames[4:6, 1:3, ::5])
    assert array.name == kiv.open_dask(path, 24, 16, 12).name  # the same frames are the same array
    with pytest.raises(kiv.KivValueError, match="frames_per_chunk"):
        kiv.open_dask(path, 24, 16, 12, frames_per_chunk=0)
    with pytest.raises(kiv.KivValueError, match="does not fit"):
        kiv.open_dask(path, 25, 16, 12)
