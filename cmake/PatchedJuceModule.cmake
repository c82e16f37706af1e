# A JUCE module compiled from a patched copy: the module as Debian ships it is
# copied into the build folder and the patches applied to the copy in order, at
# configure time; the module's target then compiles the copy, and tavrin_core
# puts the copy's folder before the framework's, so that every file of ours
# includes it too. The rest of the framework stays as it is.
#
#   tavrin_use_patched_juce_module(juce_gui_basics platform/patches/a.patch ...)
function(tavrin_use_patched_juce_module module)
    set(copies "${CMAKE_BINARY_DIR}/juce-patched")
    set(original "${JUCE_MODULES_DIR}/${module}")
    set(key "${original}")
    set(patch_files "")

    foreach(patch_file IN LISTS ARGN)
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
                COMMAND "${PATCH_PROGRAM}" -p1 --forward --batch --quiet -i "${patch_file}"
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
    target_include_directories(tavrin_core BEFORE PUBLIC "${copies}")
endfunction()
