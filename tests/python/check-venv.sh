#!/usr/bin/env bash
# `pip install ./python` into a fresh virtual environment, offline (pip may not download
# anything: --no-index and --no-build-isolation), then `import velmora` from outside the source
# tree; the version printed must be the project's.
set -euo pipefail
cd "$(dirname "$0")/../.."
python=${PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation ./python
version=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
got=$(cd "$work" && venv/bin/python -c "import velmora; print(velmora.__version__)")
[ "$got" = "$version" ] || { echo "check-venv: velmora.__version__ is '$got', not $version" >&2; exit 1; }
where=$(cd "$work" && venv/bin/python -c "import velmora; print(velmora.__file__)")
case "$where" in "$work/venv/"*) ;; *) echo "check-venv: imported from $where" >&2; exit 1 ;; esac
echo "check-venv: velmora $got imports from a virtual environment after pip install ./python"
