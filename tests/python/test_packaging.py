"""The package as users get it: installed by cmake --install beside the
library, built and installed by pip offline, and the README's examples run
against each."""

import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import kiv

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(args, cwd, **env):
    environment = dict(os.environ)
    environment.update(env)
    done = subprocess.run([str(a) for a in args], cwd=str(cwd), capture_output=True, text=True, env=environment)
    assert done.returncode == 0, "%s\n%s%s" % (" ".join(map(str, args)), done.stdout, done.stderr)
    return done.stdout


def readme_python_example():
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    found = re.search(r"<!-- python example -->\s*```python\n(.*?)```", readme, re.S)
    assert found, "README.md has no Python example"
    return found.group(1)


def recording(path, width, height, frames):
    rng = np.random.default_rng(7)
    with kiv.MrawWriter(path, width, height, 12) as w:
        for _ in range(frames):
            w.write(rng.integers(0, 4096, (height, width), dtype=np.uint16))


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """cmake --install of the build tree into a fresh prefix."""
    build = os.environ.get("KIV_BUILD_DIR")
    if not build:
        pytest.fail("KIV_BUILD_DIR must name the build tree (ctest sets it)")
    prefix = tmp_path_factory.mktemp("prefix")
    run(["cmake", "--install", build, "--prefix", prefix], prefix)
    return prefix


def test_installed_beside_the_library(installed, tmp_path):
    site = next(installed.glob("lib*/python"))
    recording(tmp_path / "rec.mraw", 1024, 1024, 6)
    shown = run([sys.executable, "-c", "import kiv; print(kiv.library_path())"], tmp_path, PYTHONPATH=str(site))
    assert os.path.realpath(shown.strip()).startswith(os.path.realpath(str(installed)))
    out = run([sys.executable, "-c",
               "import kiv; r = kiv.MrawReader('rec.mraw', 1024, 1024, 12); print(len(r), r[5].mean())"],
              tmp_path, PYTHONPATH=str(site))
    count, mean = out.split()
    assert count == "6" and abs(float(mean) - 2047.5) < 10


def test_readme_example(installed, tmp_path):
    recording(tmp_path / "rec.mraw", 640, 480, 100)
    (tmp_path / "example.py").write_text(readme_python_example())
    out = run([sys.executable, "example.py"], tmp_path, PYTHONPATH=str(next(installed.glob("lib*/python"))))
    assert out.startswith("100 frames of (480, 640) uint16")
    from PIL import Image
    with Image.open(tmp_path / "frame42.png") as im:
        assert (im.size, im.mode) == ((640, 480), "RGB")


def test_pip_install_offline(installed, tmp_path):
    source = tmp_path / "src"
    shutil.copytree(os.path.join(SOURCE, "python"), source, ignore=shutil.ignore_patterns("__pycache__"))
    env = tmp_path / "env"
    run([sys.executable, "-m", "venv", "--system-site-packages", env], tmp_path)
    run([env / "bin" / "pip", "install", "-q", "--no-build-isolation", "--no-index", source], tmp_path)
    library = next(installed.glob("lib*/libkiv.so.0"))
    shown = run([env / "bin" / "python", "-c", "import kiv; print(kiv.__file__); print(kiv.library_path())"],
                tmp_path, KIV_LIBRARY=str(library), PYTHONPATH="")
    package, loaded = shown.split()
    assert package.startswith(str(env)) and loaded == str(library)
