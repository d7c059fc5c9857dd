# cmake -DEXE=<file.exe> -DOBJDUMP=<objdump> -P CheckWindowsImports.cmake
# Fails when the executable would not start on Windows 7, the oldest system its PE header claims:
# when the header claims another version, when it imports a DLL that Windows 7 lacks, or a
# function that came with a later version. Those are looked up at run time instead, with a
# fallback (platform/win32/system_function.h); the loader refuses a program whose imports it
# cannot all find.

cmake_minimum_required(VERSION 3.25)

# The DLLs of Windows 7 that the host may import; add one here only when Windows 7 has it.
set(windows_7_dlls advapi32 bcrypt comctl32 comdlg32 crypt32 dwmapi gdi32 kernel32 msvcrt ole32 oleaut32 shell32
  shlwapi user32 uxtheme version winhttp ws2_32)
# Functions of those DLLs that came later, by the version that brought them. Every function with
# "Dpi" in its name is later too: per-monitor DPI came with Windows 8.1 and 10.
set(later_functions
  "Windows 8|AddDllDirectory SetDefaultDllDirectories RemoveDllDirectory CreateFile2 CopyFile2 GetCurrentThreadStackLimits GetSystemTimePreciseAsFileTime GetOverlappedResultEx GetProcessMitigationPolicy SetProcessMitigationPolicy PrefetchVirtualMemory SetThreadInformation WaitOnAddress WakeByAddressAll WakeByAddressSingle"
  "Windows 8.1|DiscardVirtualMemory OfferVirtualMemory ReclaimVirtualMemory LogicalToPhysicalPointForPerMonitorDPI PhysicalToLogicalPointForPerMonitorDPI"
  "Windows 10|GetThreadDescription SetThreadDescription MapViewOfFile3 VirtualAlloc2")

execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(faults "")
set(header "")
set(dll "")
set(import_count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^(Major|Minor)(Subsystem|OSystem)Version[ \t]+([0-9]+)$")
    string(APPEND header "${CMAKE_MATCH_1}${CMAKE_MATCH_2}=${CMAKE_MATCH_3} ")
  elseif(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    string(REGEX REPLACE "\\.dll$" "" dll_base "${dll}")
    if(NOT dll_base IN_LIST windows_7_dlls)
      list(APPEND faults "${dll}: not a DLL of Windows 7")
    endif()
  elseif(dll AND line MATCHES "^\t[ 0-9a-f]+\t +[0-9]+ +([A-Za-z_][A-Za-z0-9_@]*)$")
    set(function "${CMAKE_MATCH_1}")
    math(EXPR import_count "${import_count} + 1")
    if(function MATCHES "Dpi")
      list(APPEND faults "${dll} ${function}: Windows 8.1 or 10")
    endif()
    foreach(entry IN LISTS later_functions)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 version)
      list(GET entry 1 names)
      string(REPLACE " " ";" names "${names}")
      if(function IN_LIST names)
        list(APPEND faults "${dll} ${function}: ${version}")
      endif()
    endforeach()
  endif()
endforeach()

set(expected_header "MajorOSystem=6 MinorOSystem=1 MajorSubsystem=6 MinorSubsystem=1 ")
if(NOT header STREQUAL expected_header)
  list(APPEND faults "the PE header claims ${header}instead of ${expected_header}")
endif()
# An empty list would pass whatever the executable holds: objdump's layout changed.
if(import_count LESS 20)
  list(APPEND faults "only ${import_count} imported functions read from ${OBJDUMP}'s output")
endif()
if(faults)
  string(REPLACE ";" "\n  " faults "${faults}")
  message(FATAL_ERROR "${EXE} would not start on Windows 7:\n  ${faults}")
endif()
message(STATUS "${import_count} imports, all present on Windows 7")
