# The suite's programs, read from programs.json: everything the build makes per program (the
# executable, its icon, desktop entry, AppStream metainfo and manual page) comes from there.
#
# After include(programs.cmake):
#   SUITE_PROGRAMS             the ids in list order
#   SUITE_PROGRAM_FOLDERS      the source folders, each once
#   SUITE_<id>_<field>         a field of a program's entry ("" where the entry has none)
#   SUITE_<id>_desktop_id      the reverse-DNS id of its desktop entry, metainfo and icon
#   add_program(<id> <main>)   called by the program's folder to build it
#   SUITE_WINDOW_LIBRARIES     (global property) the window libraries of the built programs

# Where the project lives; the reverse-DNS ids and the metainfo's links follow from it.
set(SUITE_HOMEPAGE https://github.com/orvantik/orvantik-suite)
set(SUITE_SCREENSHOT_BASE https://raw.githubusercontent.com/orvantik/orvantik-suite/main/docs)
set(SUITE_ID_PREFIX io.github.orvantik)
set(SUITE_ICON_SIZES 16 22 24 32 48 64 96 128 256)
# The sizes a window carries, built into the program: what window managers, task bars
# and task switchers show, also on a screen at twice the scale.
set(SUITE_WINDOW_ICON_SIZES 16 32 48 64 96 128)

set(suite_program_fields
    name folder categories summary summary_ru description description_ru generic_name generic_name_ru
    keywords keywords_ru notes_ru)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/programs.json)
file(READ ${CMAKE_CURRENT_LIST_DIR}/programs.json suite_json)
string(JSON suite_count LENGTH "${suite_json}" programs)
math(EXPR suite_last "${suite_count} - 1")
set(SUITE_PROGRAMS)
set(SUITE_PROGRAM_FOLDERS)
foreach(index RANGE ${suite_last})
    string(JSON id GET "${suite_json}" programs ${index} id)
    if(NOT id MATCHES "^[a-z][a-z0-9]*$" OR id IN_LIST SUITE_PROGRAMS)
        message(FATAL_ERROR "programs.json: entry ${index} has a bad or repeated id '${id}'")
    endif()
    foreach(field IN LISTS suite_program_fields)
        string(JSON value ERROR_VARIABLE absent GET "${suite_json}" programs ${index} ${field})
        if(absent)
            set(value "")
        endif()
        set(SUITE_${id}_${field} "${value}")
    endforeach()
    set(SUITE_${id}_desktop_id ${SUITE_ID_PREFIX}.${id})
    list(APPEND SUITE_PROGRAMS ${id})
    list(APPEND SUITE_PROGRAM_FOLDERS ${SUITE_${id}_folder})
endforeach()
list(REMOVE_DUPLICATES SUITE_PROGRAM_FOLDERS)

# suite_cxx_string(<variable> <text>): the text as the inside of a C++ string literal.
function(suite_cxx_string variable text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# add_program(<id> <main source>): the executable of the program <id> of programs.json, built
# from a main in the calling folder and linked to that folder's window library (see
# add_window_library). Its icon is <folder>/<id>.svg, rendered into the hicolor sizes; the window
# sizes are built into the program, where runProgram's icon loader finds them.
function(add_program id main)
    set(name "${SUITE_${id}_name}")
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT name OR NOT folder STREQUAL SUITE_${id}_folder)
        message(FATAL_ERROR "add_program(${id}): programs.json has no program '${id}' in folder '${folder}'")
    endif()
    if(NOT SUITE_WINDOW_LIBRARY)
        message(FATAL_ERROR "add_program(${id}): ${folder}/CMakeLists.txt declares no window library before it")
    endif()
    set(desktop_id ${SUITE_${id}_desktop_id})
    set(out ${CMAKE_BINARY_DIR}/programs/${id})

    # this_program.h: the program's name, id and texts for main.cpp.
    suite_cxx_string(PROGRAM_NAME "${name}")
    suite_cxx_string(PROGRAM_DESKTOP_ID "${desktop_id}")
    set(PROGRAM_ID ${id})
    suite_cxx_string(PROGRAM_SUMMARY "${SUITE_${id}_summary_ru}")
    suite_cxx_string(PROGRAM_DESCRIPTION "${SUITE_${id}_description_ru}")
    if(SUITE_${id}_notes_ru)
        suite_cxx_string(notes "${SUITE_${id}_notes_ru}")
        string(APPEND PROGRAM_DESCRIPTION "\\n\\n${notes}")
    endif()
    set(PROGRAM_VERSION "${PROJECT_VERSION}")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/this_program.h.in ${out}/this_program.h @ONLY)

    set(icons)
    foreach(size IN LISTS SUITE_ICON_SIZES)
        list(APPEND icons ${out}/icons/${size}x${size}/apps/${desktop_id}.png)
    endforeach()
    add_custom_command(
        OUTPUT ${icons}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                $<TARGET_FILE:render_icon> ${CMAKE_CURRENT_SOURCE_DIR}/${id}.svg ${out}/icons ${desktop_id}
                ${SUITE_ICON_SIZES}
        DEPENDS render_icon ${id}.svg
        COMMENT "Rendering the icon of ${name}")

    add_executable(${id} ${main} ${out}/this_program.h)
    target_include_directories(${id} PRIVATE ${out})
    target_link_libraries(${id} PRIVATE ${SUITE_WINDOW_LIBRARY})
    set_target_properties(${id} PROPERTIES OUTPUT_NAME "${name}")
    set(window_icons)
    foreach(size IN LISTS SUITE_WINDOW_ICON_SIZES)
        set(icon ${out}/icons/${size}x${size}/apps/${desktop_id}.png)
        set_source_files_properties(${icon} PROPERTIES QT_RESOURCE_ALIAS ${size}.png)
        list(APPEND window_icons ${icon})
    endforeach()
    qt_add_resources(${id} ${id}_icon PREFIX /program-icon FILES ${window_icons})
    # In the build folder the program has its own name, with its id beside it as a link, for
    # Latin keyboards, ps and pgrep: the process of a program started under it is named by it.
    add_custom_command(TARGET ${id} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E create_symlink "${name}" ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${id}
                       VERBATIM)
    # Installed, it is only its id: Debian Policy wants the name of a command on PATH in ASCII;
    # the menu, the window and the manual page still show its own name. install(TARGETS) cannot
    # rename, so what it does besides copying is done here: the build folder's run path dropped
    # (the programs link only system libraries) and the strip of `--strip` and of cpack, which
    # like Debian's dh_strip also drops the compiler's .comment and .note sections.
    install(PROGRAMS $<TARGET_FILE:${id}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${id})
    install(CODE "
        set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${id}\")
        file(RPATH_REMOVE FILE \"\${program}\")
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\${program}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()")
    set_property(GLOBAL APPEND PROPERTY SUITE_BUILT_PROGRAMS ${id})
    set_property(GLOBAL APPEND PROPERTY SUITE_WINDOW_LIBRARIES ${SUITE_WINDOW_LIBRARY})
endfunction()
