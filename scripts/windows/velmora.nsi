; The Windows installer: the window, velmora-sign and everything they load into Program Files,
; a Start-menu entry, "Open with" for PDF files, and an uninstaller that takes all of it away.
; Made by scripts/windows.sh:
;   makensis -DVERSION=<x.y.z> -DSTAGE=<folder with velmora.exe> -DOUTFILE=<setup.exe>
;            -DFILE_LIST=<removal list> velmora.nsi
; The removal list (Delete and RMDir lines for exactly what STAGE holds) is written by the script,
; so the uninstaller removes what the installer put there and nothing else, wherever it went.
; Silent use: setup.exe /S [/D=<folder>], and "<folder>\uninstall.exe" /S.
; A 64-bit installer: the program is 64-bit, and so Wine without its 32-bit half runs it too.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "x64.nsh"

!ifndef VERSION | STAGE | OUTFILE | FILE_LIST
  !error "VERSION, STAGE, OUTFILE and FILE_LIST are given by scripts/windows.sh"
!endif

!define APP "Velmora"
!define PROGID "Velmora.PDF"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
RequestExecutionLevel admin
BrandingText "${APP} ${VERSION}"

!define MUI_ICON "${STAGE}\icon_velmora.ico"
!define MUI_UNICON "${STAGE}\icon_velmora.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\velmora.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Pokreni Velmoru"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSES.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The nearest of NSIS's languages to Montenegrin in Latin script.
!insertmacro MUI_LANGUAGE "SerbianLatin"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Velmora radi samo na 64-bitnom Windowsu." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Velmora"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\velmora.exe" "" "$INSTDIR\icon_velmora.ico"

  ; "Open with" for PDFs, without taking over the user's default PDF program.
  WriteRegStr HKLM "Software\Classes\${PROGID}" "" "PDF dokument (Velmora)"
  WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\icon_velmora.ico"
  WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\velmora.exe" "%1"'
  WriteRegStr HKLM "Software\Classes\.pdf\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKLM "Software\Classes\Applications\velmora.exe" "FriendlyAppName" "${APP}"
  WriteRegStr HKLM "Software\Classes\Applications\velmora.exe\SupportedTypes" ".pdf" ""
  WriteRegStr HKLM "Software\Classes\Applications\velmora.exe\shell\open\command" "" \
    '"$INSTDIR\velmora.exe" "%1"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\icon_velmora.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The user's log and settings (%LOCALAPPDATA%\Velmora, HKCU\Software\Velmora) are the user's and
; stay; a file the user put into the program's folder stays too, and so does the folder then.
Section "Uninstall"
  Delete "$SMPROGRAMS\${APP}.lnk"
  DeleteRegKey HKLM "Software\Classes\${PROGID}"
  DeleteRegValue HKLM "Software\Classes\.pdf\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKLM "Software\Classes\.pdf\OpenWithProgids"
  DeleteRegKey /ifempty HKLM "Software\Classes\.pdf"
  DeleteRegKey HKLM "Software\Classes\Applications\velmora.exe"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  !include "${FILE_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
