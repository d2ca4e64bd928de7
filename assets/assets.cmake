# The files the program finds beside itself: the lamp image, the alarm sound and an example
# settings file. They are made by scripts/make-assets and committed.
#
# include(assets/assets.cmake), then bosstimer_copy_assets(target) puts the three files beside
# the target's executable after every build of it. The image and the sound are refreshed
# whenever they differ. The settings file is copied only when none is there yet: the program
# rewrites it when it closes, and a user may have edited the boss list, so a rebuild must not
# undo either.
#
# Run as a script (cmake -DBOSSTIMER_ASSET=FILE -DBOSSTIMER_ASSET_DEST=DIR -P assets.cmake),
# this file copies one file into DIR unless DIR already has a file of that name.

if(CMAKE_SCRIPT_MODE_FILE)
    get_filename_component(_name "${BOSSTIMER_ASSET}" NAME)
    if(NOT EXISTS "${BOSSTIMER_ASSET_DEST}/${_name}")
        file(COPY "${BOSSTIMER_ASSET}" DESTINATION "${BOSSTIMER_ASSET_DEST}")
    endif()
    return()
endif()

set(BOSSTIMER_ASSETS_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "Folder of the program's files")

function(bosstimer_copy_assets target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
            "${BOSSTIMER_ASSETS_DIR}/t_red_small.bmp"
            "${BOSSTIMER_ASSETS_DIR}/signal.wav"
            "$<TARGET_FILE_DIR:${target}>"
        COMMAND ${CMAKE_COMMAND}
            "-DBOSSTIMER_ASSET=${BOSSTIMER_ASSETS_DIR}/bosstimer.xml"
            "-DBOSSTIMER_ASSET_DEST=$<TARGET_FILE_DIR:${target}>"
            -P "${BOSSTIMER_ASSETS_DIR}/assets.cmake"
        COMMENT "Putting the lamp image, the alarm sound and the example settings beside ${target}"
        VERBATIM)
endfunction()
