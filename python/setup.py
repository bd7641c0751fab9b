"""Builds the velmora package with the project's own CMake build: the native module and the
component library it loads, both placed inside the package. Offline: it needs CMake, a C++
compiler, Python's headers and pybind11's CMake files (Debian: cmake g++ python3-dev
pybind11-dev), and nothing from the network (pip install --no-build-isolation ./python)."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
VERSION = re.search(r"project\(Velmora VERSION ([0-9.]+)",
                    (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DVELMORA_BUILD_TESTS=OFF", "-DVELMORA_BUILD_PYTHON=ON",
                     "-DVELMORA_INSTALL=OFF", "-DVELMORA_WERROR=OFF",
                     "-DPython3_EXECUTABLE=" + sys.executable]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += os.environ.get("CMAKE_ARGS", "").split()  # e.g. a compiler launcher
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "-j", str(os.cpu_count() or 1),
                        "--target", "velmora_python", "velmoracom"], check=True)
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        built = build / "python" / "velmora"
        shutil.copy2(next(built.glob("_velmora*.so")), target)
        shutil.copy2(build / "component" / "libvelmoracom.so", target.parent)
        (target.parent / "_library.py").write_text(
            "# The component library installed inside this package.\n"
            "import os.path\n"
            "LIBRARY_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)),"
            " \"libvelmoracom.so\")\n")


setup(
    name="velmora",
    version=VERSION,
    description="Velmora databases from Python: typed tables in memory, saved as one XML file",
    long_description=(HERE / "README.md").read_text(),
    long_description_content_type="text/markdown",
    license="MIT",
    packages=["velmora"],
    package_data={"velmora": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("velmora._velmora", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.7",
    zip_safe=False,
)
