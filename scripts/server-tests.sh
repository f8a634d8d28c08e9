# The test executables that start servers (X servers, window managers, a Secret Service, a sound
# server, resolvers or network namespaces), as a ctest label expression. Sourced by .ci/run for
# its rounds under load and by scripts/stress-tests.sh, so that both run the same set.
server_tests='^(test_annotation_x11|test_app|test_app_x11|test_audio_model|test_connected|test_connected_x11|test_files_x11|test_join|core:test_lookup|test_participants_ui|test_participants_x11|test_platform|test_plugins_x11|test_sharing_appsx11|test_sharing_media|test_sharing_stream|test_sharing_x11|test_viewer_x11|test_xserver)$'
