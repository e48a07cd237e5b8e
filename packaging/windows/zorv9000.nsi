; The Windows installer: zorv9000-<version>-setup.exe, made by Debian's makensis with
;   makensis -DVERSION=x.y.z -DPAYLOAD=<folder> -DOUTFILE=<file> zorv9000.nsi
; For the user alone, without administrator rights, unless run elevated: then for every user of
; the machine. /CurrentUser asks for the user's own install even when elevated; /S is silent.
; The uninstaller removes what was installed and leaves the settings and the service records.
; A 64-bit installer for the 64-bit programs: it runs where they run (a 64-bit Wine without its
; 32-bit half as well).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "ZORV 9000"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZORV9000"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "ZORV 9000 service tool"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "ZORV 9000 service tool setup"
VIAddVersionKey "CompanyName" "ZORV 9000 developers"
VIAddVersionKey "LegalCopyright" "Copyright 2026 ZORV 9000 developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var PerMachine

Function .onInit
  SetRegView 64
  StrCpy $PerMachine 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CurrentUser" $1
  ${If} ${Errors}
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 == "Admin"
      StrCpy $PerMachine 1
    ${EndIf}
  ${EndIf}
  ${If} $PerMachine == 1
    SetShellVarContext all
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${PAYLOAD}/zorv9000.exe"
  File "${PAYLOAD}/zorvctl.exe"
  File "${PAYLOAD}/README.txt"
  File "${PAYLOAD}/LICENCE.txt"
  File "${PAYLOAD}/zorv9000.txt"
  File "${PAYLOAD}/zorvctl.txt"
  File "${PAYLOAD}/parameter-file.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\zorv9000.exe" "" "$INSTDIR\zorv9000.exe" 0
  ; SHCTX: HKLM for every user, HKCU for the user alone, as SetShellVarContext chose.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "ZORV 9000 service tool"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "ZORV 9000 developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zorv9000.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  ; Installed for every user when the machine's uninstall entry names this folder.
  SetRegView 64
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; Only the files installed: a zorv5000.bin put beside the program stays, and with it the folder.
  Delete "$INSTDIR\zorv9000.exe"
  Delete "$INSTDIR\zorvctl.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENCE.txt"
  Delete "$INSTDIR\zorv9000.txt"
  Delete "$INSTDIR\zorvctl.txt"
  Delete "$INSTDIR\parameter-file.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
