# Copies the MQTT library's browser bundle beside the page (cmake -DFROM=… -DTO=… -P).
if(NOT EXISTS "${FROM}")
    message(FATAL_ERROR "${FROM} is missing: run `npm ci` in web/page (scripts/install-deps does).")
endif()
file(COPY_FILE "${FROM}" "${TO}" ONLY_IF_DIFFERENT)
