# The fuzz targets and the sources each one needs (relative to the repository).
set(VERDANE_FUZZ_TARGETS store_path manifest minisign discord_frame media_request diagnostic_options bridge_args)
set(VERDANE_FUZZ_SOURCES_store_path src/store/page_store.cpp)
set(VERDANE_FUZZ_SOURCES_manifest src/updater/manifest.cpp src/updater/version.cpp src/updater/download_progress.cpp)
set(VERDANE_FUZZ_SOURCES_minisign src/updater/minisign.cpp src/updater/version.cpp)
set(VERDANE_FUZZ_SOURCES_discord_frame src/presence/ipc_frame.cpp)
set(VERDANE_FUZZ_SOURCES_media_request src/media/http_request.cpp)
set(VERDANE_FUZZ_SOURCES_diagnostic_options src/diagnostics/options.cpp src/diagnostics/page_line.cpp)
set(VERDANE_FUZZ_SOURCES_bridge_args src/bridge/commands.cpp src/bridge/channels.cpp)
