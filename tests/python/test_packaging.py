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


def readme_python_examples():
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    found = re.findall(r"<!-- python example -->\s*```python\n(.*?)```", readme, re.S)
    assert found, "README.md has no Python example"
    return found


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


def project_version():
    build = os.environ["KIV_BUILD_DIR"]
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)


def bare_environment(**more):
    """The environment without what would point Python at the package or
    the library: the install alone must be enough."""
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "KIV_LIBRARY", "LD_LIBRARY_PATH")}
    environment.update(more)
    return environment


def run_bare(args, cwd):
    done = subprocess.run([str(a) for a in args], cwd=str(cwd), capture_output=True, text=True, env=bare_environment())
    assert done.returncode == 0, "%s\n%s%s" % (" ".join(map(str, args)), done.stdout, done.stderr)
    return done.stdout


@pytest.fixture(scope="module")
def environment(tmp_path_factory):
    """A fresh virtual environment (with the system's NumPy, Pillow and
    Dask) and cmake --install of the build tree into it as the prefix."""
    env = tmp_path_factory.mktemp("env")
    run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", env], env)
    run(["cmake", "--install", os.environ["KIV_BUILD_DIR"], "--prefix", env], env)
    return env


SHOW = ("import importlib.metadata, os, kiv; print(importlib.metadata.version('kiv'), kiv.__version__, "
        "os.path.realpath(kiv.library_path()), kiv.__file__)")


def test_one_install_step_into_an_environment(environment, tmp_path):
    metadata, version, library, package = run_bare([environment / "bin" / "python", "-c", SHOW], tmp_path).split()
    assert metadata == version == project_version()
    assert library == os.path.realpath(str(environment / "lib" / ("libkiv.so." + project_version())))
    assert package.startswith(str(environment / "lib")) and "site-packages" in package


def test_one_install_step_for_the_system_python(tmp_path):
    # The default prefix, staged under DESTDIR: the package lands where
    # /usr/bin/python3 looks inside /usr/local, beside the library.
    stage = tmp_path / "stage"
    run(["cmake", "--install", os.environ["KIV_BUILD_DIR"], "--prefix", "/usr/local"], tmp_path, DESTDIR=str(stage))
    looks = run_bare(["/usr/bin/python3", "-c", "import site; print('\\n'.join(site.getsitepackages()))"], tmp_path)
    site = next(p for p in looks.split() if p.startswith("/usr/local/") and (stage / p.lstrip("/") / "kiv").is_dir())
    staged = stage / site.lstrip("/")
    shown = run_bare(["/usr/bin/python3", "-c", "import sys; sys.path.insert(0, sys.argv[1]); " + SHOW, staged],
                     tmp_path).split()
    assert shown[0] == shown[1] == project_version()
    assert shown[2] == os.path.realpath(str(stage / "usr/local/lib" / ("libkiv.so." + project_version())))
    record = (staged / ("kiv-%s.dist-info" % project_version()) / "RECORD").read_text().split()
    assert "kiv/__init__.py,," in record and "kiv/_location.py,," in record and "kiv/py.typed,," in record


def test_the_version_is_written_once():
    version = project_version()
    for folder, _, files in os.walk(os.path.join(SOURCE, "python")):
        for name in files:
            text = open(os.path.join(folder, name), encoding="utf-8", errors="replace").read()
            assert version not in text, "%s repeats the version %s" % (name, version)


def test_readme_examples(environment, tmp_path):
    recording(tmp_path / "rec.mraw", 640, 480, 100)
    outputs = []
    for k, example in enumerate(readme_python_examples()):
        (tmp_path / ("example%d.py" % k)).write_text(example)
        outputs.append(run_bare([environment / "bin" / "python", "example%d.py" % k], tmp_path))
    assert outputs[0].startswith("100 frames of (480, 640) uint16")
    from PIL import Image
    with Image.open(tmp_path / "frame42.png") as im:
        assert (im.size, im.mode) == ((640, 480), "RGB")
    assert len(outputs) >= 2 and outputs[1].startswith("100 frame means, colour frames of (8, 480, 640, 3)")


def test_typed_for_mypy_strict(tmp_path):
    # The package, and a script that uses every public name, pass
    # mypy --strict (Debian's python3-mypy).
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "uses_every_name.py")
    text = open(script, encoding="utf-8").read()
    unused = [name for name in kiv.__all__ if not re.search(r"\bkiv\.%s\b" % name, text)]
    assert not unused, "uses_every_name.py does not use %s" % ", ".join(unused)
    package = os.path.dirname(os.path.dirname(kiv.__file__))
    done = subprocess.run(["/usr/bin/python3", "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
                           os.path.dirname(kiv.__file__), script], cwd=str(tmp_path), capture_output=True, text=True,
                          env=bare_environment(MYPYPATH=package))
    assert done.returncode == 0 and "Success" in done.stdout, done.stdout + done.stderr
