; The installer's station folder, included into CPack's NSIS script (cmake/WindowsInstaller.cmake).
; Talvane runs in a station folder: it reads the station's control file, TalvaneControlFile.txt,
; from its working folder and writes its logs there. The install folder holds no control file,
; so the Start-menu entry starts Talvane in the folder chosen here: on a page after the install
; folder's, or with /STATION=DIR on the command line (for a silent install). Without either, the
; choice of the installation before is kept (read before its uninstaller removes it), and a
; first installation offers a folder among the documents. The uninstaller leaves the station
; folder and everything in it alone: it holds the operator's files, not the installer's.

!include FileFunc.nsh
!include WordFunc.nsh

Var TalvaneStation

; Called first in .onInit, while an older installation's registry key is still there.
Function TalvaneStationInit
  ${GetParameters} $R0
  ; Quotes dropped, so that "/STATION=C:\My station" and /STATION="C:\My station" both give the
  ; folder (its value ends before the next option).
  ${WordReplace} $R0 '"' '' "+" $R0
  ClearErrors
  ${GetOptions} $R0 "/STATION=" $R1
  IfErrors 0 +2
  StrCpy $R1 ""
  StrCmp $R1 "" 0 chosen
  ReadRegStr $R1 HKLM "${TALVANE_REGISTRY_KEY}" "Station Folder"
  StrCmp $R1 "" 0 chosen
  ReadRegStr $R1 HKCU "${TALVANE_REGISTRY_KEY}" "Station Folder"
  StrCmp $R1 "" 0 chosen
  StrCpy $R1 "$DOCUMENTS\Talvane station"
chosen:
  StrCpy $TalvaneStation $R1
FunctionEnd

; Called at the end of the installation: the choice is kept for the next one.
Function TalvaneStationRemember
  WriteRegStr SHCTX "${TALVANE_REGISTRY_KEY}" "Station Folder" "$TalvaneStation"
FunctionEnd

!macro TALVANE_STATION_PAGE
  !define MUI_PAGE_HEADER_TEXT "Choose the Station Folder"
  !define MUI_PAGE_HEADER_SUBTEXT "Choose the folder Talvane runs in."
  !define MUI_DIRECTORYPAGE_TEXT_TOP "The Start-menu entry starts Talvane in this folder: Talvane reads the station's control file, TalvaneControlFile.txt, from it and writes its logs there. The installed examples hold control files to begin with. Uninstalling leaves this folder and its files alone."
  !define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Station folder"
  !define MUI_DIRECTORYPAGE_VARIABLE $TalvaneStation
  !insertmacro MUI_PAGE_DIRECTORY
!macroend
