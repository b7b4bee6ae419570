"""The simhost package's build step: the compiled part (simhost._core, libsimhost and the
pin-delay model) is built by the project's CMake and placed inside the package, where the
module finds both relative to its own file. The metadata is in pyproject.toml."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version CMakeLists.txt declares, the one --version prints."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\w+ VERSION (\d+\.\d+\.\d+)", text)
    if not match:
        sys.exit("setup.py: no project(... VERSION x.y.z) in CMakeLists.txt")
    return match[1]


class CMakeBuild(build_ext):
    """Configures the project in the build directory for this interpreter, builds the module
    and the model, installs them into a staging prefix laid out as the package (libdir = the
    package), and copies the compiled files into the package being built."""

    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if not cmake:
            sys.exit("setup.py: cmake is needed to build simhost (Debian: apt install cmake)")
        build = Path(self.build_temp).resolve() / "cmake"
        stage = Path(self.build_temp).resolve() / "stage"
        shutil.rmtree(stage, ignore_errors=True)
        configure = [
            cmake, "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", "-DPIN_DELAY_BUILD_BENCH=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            # Everything the module needs lies in the package: libsimhost beside _core, the
            # model in pin_delay/.
            f"-DCMAKE_INSTALL_PREFIX={stage}", "-DCMAKE_INSTALL_LIBDIR=simhost", "-DPIN_DELAY_PYTHON_INSTALL_DIR=.",
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(4, os.cpu_count() or 1)))
        subprocess.run([cmake, "--build", str(build), "-j", jobs, "--target", "simhost_python", "pin_delay"], check=True)
        for component in ("runtime", "python"):
            subprocess.run([cmake, "--install", str(build), "--prefix", str(stage), "--component", component],
                           check=True, stdout=subprocess.DEVNULL)
        staged = stage / "simhost"
        target = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        target.mkdir(parents=True, exist_ok=True)
        # The module, the library under its SONAME (a wheel holds no links) and the model.
        for module in staged.glob("_core*.so"):
            shutil.copy2(module, target / module.name)
        shutil.copy2((staged / "libsimhost.so.0").resolve(), target / "libsimhost.so.0")
        shutil.rmtree(target / "pin_delay", ignore_errors=True)
        shutil.copytree(staged / "pin_delay", target / "pin_delay")


setup(
    version=project_version(),
    ext_modules=[Extension("simhost._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
