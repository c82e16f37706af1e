# A JUCE module compiled from a patched copy: the module as Debian ships it is
# copied into the build folder and the patches applied to the copy in order, at
# configure time; the module's target then compiles the copy, and the library
# named FOR (which compiles the module) puts the copy's folder before the
# framework's, so that every file of ours includes it too. The rest of the
# framework stays as it is.
#
#   tavrin_use_patched_juce_module(juce_gui_basics FOR tavrin_core MADE_FOR 7.0.5 PATCHES platform/patches/a.patch ...)
#
# The patches were made for the module's version MADE_FOR: another version (a
# Debian update) stops the configuration, and a patch applies exactly or not at
# all (no fuzz), so that none lands on the wrong lines unnoticed. The copy is
# made again whenever the module's files or the patches change, and the build
# notices either and configures again.
function(tavrin_use_patched_juce_module module)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOR;MADE_FOR" "PATCHES")
    if(NOT arg_FOR)
        set(arg_FOR tavrin_core)
    endif()
    set(copies "${CMAKE_BINARY_DIR}/juce-patched")
    set(original "${JUCE_MODULES_DIR}/${module}")
    set(patch_files "")

    # The module header's "version:" line.
    set(header "${original}/${module}.h")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
    file(STRINGS "${header}" version_line REGEX "^[ \t]*version:" LIMIT_COUNT 1)
    string(REGEX REPLACE "^[ \t]*version:[ \t]*([^ \t\r]*).*$" "\\1" version "${version_line}")

    if(NOT version STREQUAL arg_MADE_FOR)
        string(JOIN ", " patch_names ${arg_PATCHES})
        message(FATAL_ERROR "${patch_names}: made for ${module} ${arg_MADE_FOR}, but this machine's "
                            "${module} is ${version} (${header}). Check each patch against the new "
                            "version, remake it, and name the version in CMakeLists.txt.")
    endif()

    # The module's files themselves, too: a Debian revision changes them and keeps
    # the version, and the copy must follow it. Each file is a configure dependency,
    # and so is each folder: dpkg gives the files it unpacks the time they carry in
    # the package, often older than the build, but renames each into place, which
    # makes its folder newer (and a file added or removed does the same).
    file(GLOB_RECURSE module_entries LIST_DIRECTORIES true "${original}/*")
    list(SORT module_entries)
    set(module_files "")
    set(module_folders "${original}")
    foreach(entry IN LISTS module_entries)
        if(IS_DIRECTORY "${entry}")
            list(APPEND module_folders "${entry}")
        else()
            list(APPEND module_files "${entry}")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${module_folders} ${module_files})
    set(module_contents "")
    foreach(module_file IN LISTS module_files)
        file(SHA256 "${module_file}" file_hash)
        string(APPEND module_contents "${module_file} ${file_hash}\n")
    endforeach()
    string(SHA256 module_hash "${module_contents}")
    set(key "${original} ${version} ${module_hash}")

    foreach(patch_file IN LISTS arg_PATCHES)
        get_filename_component(patch_file "${patch_file}" ABSOLUTE)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
        file(SHA256 "${patch_file}" patch_hash)
        string(APPEND key " ${patch_hash}")
        list(APPEND patch_files "${patch_file}")
    endforeach()

    set(stamp "${copies}/${module}.patched")

    if(EXISTS "${stamp}")
        file(READ "${stamp}" made_from)
    endif()

    if(NOT made_from STREQUAL key)
        find_program(PATCH_PROGRAM patch REQUIRED)
        file(REMOVE_RECURSE "${copies}/${module}")
        file(COPY "${original}" DESTINATION "${copies}")

        foreach(patch_file IN LISTS patch_files)
            execute_process(
                COMMAND "${PATCH_PROGRAM}" -p1 --forward --batch --quiet --fuzz=0 -i "${patch_file}"
                WORKING_DIRECTORY "${copies}"
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)

            if(NOT result EQUAL 0)
                file(REMOVE_RECURSE "${copies}/${module}")
                message(FATAL_ERROR "${patch_file} does not apply to ${original}:\n${output}")
            endif()
        endforeach()

        file(WRITE "${stamp}" "${key}")
    endif()

    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${original}/" "${copies}/${module}/")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")
    target_include_directories(${arg_FOR} BEFORE PUBLIC "${copies}")
endfunction()
