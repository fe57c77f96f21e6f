# Conveniences for a development checkout; the build itself is CMake
# (scripts/build, scripts/test).
.PHONY: bootstrap-cores
bootstrap-cores:
	./scripts/bootstrap-cores
