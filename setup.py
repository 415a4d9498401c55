# The build behind pyproject.toml: the version from CMakeLists.txt's
# project() line, and the compiled module partsel._core from CMake's target
# partsel_python, built in setuptools' temporary folder.
import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(partsel VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("PARTSEL_BUILD_JOBS", "4")
        subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", build, "--target", "partsel_python", "-j", jobs], check=True)
        built = next((build / "python" / "partsel").glob("_core*.so"))
        target = Path(self.get_ext_fullpath(extension.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(version=project_version(), ext_modules=[Extension("partsel._core", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
