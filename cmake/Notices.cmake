# Writes THIRD-PARTY-NOTICES.txt into the build tree: the licences of what the
# modules link statically, each taken from the copy Debian installs beside the
# sources we build from, under a heading of ours. Windows builds also carry
# the MinGW-w64 runtime and GCC's runtime libraries.

function(_quolva_notice out title licence_file)
  if(NOT EXISTS "${licence_file}")
    message(FATAL_ERROR "licence text not found: ${licence_file}")
  endif()
  file(READ "${licence_file}" _text)
  if(ARGN)  # only the part from this line on, up to the next blank-line-and-*/ end
    string(FIND "${_text}" "${ARGN}" _at)
    string(SUBSTRING "${_text}" ${_at} -1 _text)
    string(FIND "${_text}" "*/" _end)
    string(SUBSTRING "${_text}" 0 ${_end} _text)
  endif()
  string(REPEAT "=" 78 _rule)
  set(${out} "${${out}}${_rule}\n${title}\n${_rule}\n\n${_text}\n\n" PARENT_SCOPE)
endfunction()

function(quolva_write_notices path)
  set(_n "Quolvan Radeda and Quolvan Zivaz ${PROJECT_VERSION}: third-party notices\n\n")
  string(APPEND _n "The plug-in modules contain code of the projects below, linked in statically.\n")
  string(APPEND _n "Each is used under the licence that follows its name.\n\n")
  _quolva_notice(_n "DPF, the DISTRHO plug-in framework, with its DGL widget library (ISC licence)"
                 "${DPF_ROOT}/LICENSE")
  _quolva_notice(_n "NanoVG, vector graphics on OpenGL, part of DGL (zlib licence)"
                 "${DPF_ROOT}/dgl/src/nanovg/LICENSE.txt")
  _quolva_notice(_n "stb_image, the image decoder NanoVG uses (public domain)"
                 "${DPF_ROOT}/dgl/src/nanovg/stb_image.h" "LICENSE")
  _quolva_notice(_n "pugl, the window and event layer of DGL (ISC licence)"
                 "${DPF_ROOT}/dgl/src/pugl-upstream/COPYING")
  if(MINGW)
    _quolva_notice(_n "MinGW-w64 runtime and winpthreads, in the Windows modules (Debian's copyright file)"
                   "/usr/share/doc/mingw-w64-x86-64-dev/copyright")
    _quolva_notice(_n "GCC runtime libraries (libstdc++, libgcc), in the Windows modules: GPL 3 with the GCC Runtime Library Exception (Debian's copyright file)"
                   "/usr/share/doc/gcc-mingw-w64-base/copyright")
  endif()
  file(WRITE "${path}" "${_n}")
endfunction()
