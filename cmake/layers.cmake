# The layers of src/, top first. A file of a folder may include headers of its own folder and of
# the folders listed for it, and res/resource.h; anything else stops the configure step with the
# file and the include named. The layers below the shell and the options dialog show no UI: they
# return what failed to their callers, so they neither include the error box nor call a box,
# dialog, menu or tray API.
#   shell/      the program's life (app/), the commands (commands/), the tray (tray/), the notices
#               and boxes (notices/)
#   options/    the options dialog
#   servers/    each server's owner: its start, stop, watch and error reader, the child's
#               environment, the shutdown event names
#   bundle/     the servers' files: reading a configuration file, the Apache rules, the MySQL
#               options rules, the paths, the argument splitting, the site's address
#   ports/      addresses and their overlap, the listener table, the port holder and the conflict
#   output/     what a server said: its standard error and its error log, decoded, the telling line
#   processes/  finding and ending processes: the walk and the scan rules
#   config/     the settings store, the install-folder token, the configuration templates
#   platform/   <windows.h> with its defines, bounded text helpers, the owners of resources
set(ZORBEL_LAYER_shell shell options servers bundle ports output processes config platform)
set(ZORBEL_LAYER_options options config platform)
set(ZORBEL_LAYER_servers servers bundle ports output processes config platform)
set(ZORBEL_LAYER_bundle bundle ports config platform)
set(ZORBEL_LAYER_ports ports processes config platform)
set(ZORBEL_LAYER_output output config platform)
set(ZORBEL_LAYER_processes processes config platform)
set(ZORBEL_LAYER_config config platform)
set(ZORBEL_LAYER_platform platform)
set(ZORBEL_NO_UI_LAYERS config processes output ports bundle servers)
set(ZORBEL_UI_HEADERS shell/notices/error_box.h)
set(ZORBEL_UI_CALLS "MessageBox|DialogBox|TrackPopupMenu|Shell_NotifyIcon")

function(zorbel_check_layers)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR}/src ${file})
    string(REGEX REPLACE "/.*" "" layer ${name})
    if(NOT DEFINED ZORBEL_LAYER_${layer})
      message(FATAL_ERROR "src/${name}: the folder src/${layer}/ is not a layer of cmake/layers.cmake")
    endif()
    if(layer IN_LIST ZORBEL_NO_UI_LAYERS)
      file(STRINGS ${file} ui REGEX "(${ZORBEL_UI_CALLS})[AW]?[ \t]*\\(")
      if(ui)
        list(GET ui 0 first)
        string(STRIP "${first}" first)
        message(FATAL_ERROR "src/${name} shows UI (${first}): src/${layer}/ returns the error code "
          "and lets the caller show the box")
      endif()
    endif()
    # LoadStringW follows the thread's language, not the one the program chose at start-up.
    file(STRINGS ${file} loads REGEX "LoadString[AW]?[ \t]*\\(")
    if(loads)
      message(FATAL_ERROR "src/${name} calls LoadString: load the string table's texts with LoadText "
        "(platform/texts.h), which loads them in the language chosen at start-up")
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" include "${line}")
      if(include STREQUAL "resource.h")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" target ${include})
      if(NOT target IN_LIST ZORBEL_LAYER_${layer})
        message(FATAL_ERROR "src/${name} includes \"${include}\": src/${layer}/ may include only "
          "${ZORBEL_LAYER_${layer}} (includes point downwards; see cmake/layers.cmake)")
      endif()
      if(layer IN_LIST ZORBEL_NO_UI_LAYERS AND include IN_LIST ZORBEL_UI_HEADERS)
        message(FATAL_ERROR "src/${name} includes \"${include}\": src/${layer}/ shows no UI; "
          "return the error code and let the caller show the box")
      endif()
    endforeach()
  endforeach()
endfunction()
