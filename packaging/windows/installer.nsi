; The Windows installer: the plug-ins into the system's plug-in folders
; (CLAP and VST3, each a choice), our licence, notices and manual beside the
; uninstaller, and an entry in "Apps & features".
;
; makensis -DVERSION=1.0.0 -DSOURCE=<folder> -DOUTFILE=<file> installer.nsi
; where <folder> holds clap\, vst3\, LICENSE.txt, THIRD-PARTY-NOTICES.txt
; and manual\.
;
; Silent: Setup.exe /S installs both formats; /CLAP=0 or /VST3=0 leaves one
; out. The uninstaller removes what the installer put there, and its entry.

; A 64-bit installer: it runs where the plug-ins run (also under a 64-bit-only Wine).
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "x64.nsh"

!define PRODUCT "Quolvan"
!define PUBLISHER "Quolvan Contributors"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} plug-ins installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "ISC licence"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "-Documents"
  SetOutPath "$INSTDIR"
  File "${SOURCE}\LICENSE.txt"
  File "${SOURCE}\THIRD-PARTY-NOTICES.txt"
  SetOutPath "$INSTDIR\manual"
  File /r "${SOURCE}\manual\*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} plug-ins (Radeda, Zivaz)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "CLAP plug-ins" SecClap
  SetOutPath "$COMMONFILES64\CLAP"
  File "${SOURCE}\clap\Radeda.clap"
  File "${SOURCE}\clap\Zivaz.clap"
SectionEnd

Section "VST3 plug-ins" SecVst3
  SetOutPath "$COMMONFILES64\VST3"
  File /r "${SOURCE}\vst3\Radeda.vst3"
  File /r "${SOURCE}\vst3\Zivaz.vst3"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecClap} "For hosts that load CLAP plug-ins."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} "For hosts that load VST3 plug-ins."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "These plug-ins are for 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ; /CLAP=0 and /VST3=0 leave a format out (also in silent mode).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CLAP=" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 == "0"
    !insertmacro UnselectSection ${SecClap}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/VST3=" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 == "0"
    !insertmacro UnselectSection ${SecVst3}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  Delete "$COMMONFILES64\CLAP\Radeda.clap"
  Delete "$COMMONFILES64\CLAP\Zivaz.clap"
  RMDir "$COMMONFILES64\CLAP"
  RMDir /r "$COMMONFILES64\VST3\Radeda.vst3"
  RMDir /r "$COMMONFILES64\VST3\Zivaz.vst3"
  RMDir "$COMMONFILES64\VST3"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  RMDir /r "$INSTDIR\manual"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
