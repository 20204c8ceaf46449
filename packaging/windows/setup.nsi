; Tavrin's setup for Shotcut and Kdenlive on 64-bit Windows. scripts/make-dist-windows-x64 makes it:
;   makensis -DVERSION=V -DSTAGE=FOLDER -DOUTFILE=FILE packaging/windows/setup.nsi
; FOLDER holds the zip's tavrin.dll, shotcut\tavrin\ and kdenlive\frei0r_tavrin.xml.
;
; It finds each editor from its uninstall entry (the machine's, then this user's) or in its
; default folders, puts Tavrin's files where that install reads them, and registers one
; uninstaller, which takes out exactly those files. Switches:
;   /S                 silent
;   /SHOTCUT=FOLDER    Shotcut's folder; /SHOTCUT= alone leaves Shotcut out
;   /KDENLIVE=FOLDER   Kdenlive's folder; /KDENLIVE= alone leaves Kdenlive out
;   /D=FOLDER          the folder of Tavrin's uninstaller (last, as in every NSIS setup)
; It runs with the user's rights, and relaunches itself with an administrator's (one prompt) only
; when an editor's folder cannot be written without them; the entry is then the machine's.
; Exit status: 0 done, 1 cancelled, 2 refused (nothing was changed).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; Reproducible: no file times inside, so two runs give the same bytes.
SetDateSave off
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define UNINSTALL "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define ENTRY "${UNINSTALL}\Tavrin"
; Shotcut's Inno Setup names it (AppMutex); Shotcut holds it while it runs.
!define SHOTCUT_MUTEX "Meltytech Shotcut Running Mutex"
!define SHOTCUT_PANEL "share\shotcut\qml\filters\tavrin"
!define KDENLIVE_EFFECTS "bin\data\kdenlive\effects"

Name "Tavrin ${VERSION}"
OutFile "${OUTFILE}"
InstallDir ""
ShowInstDetails show
ShowUninstDetails show

Var Shotcut
Var Kdenlive
Var Denied
; Tavrin's own folder as /D= gave it, or "".
Var Own
; 1 when the entry is the machine's (with an administrator's rights), 0 when it is this user's.
Var Machine

!define MUI_COMPONENTSPAGE_NODESC
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ComponentsPageLeave
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "$(SHOTCUT_HEADER)"
!define MUI_PAGE_HEADER_SUBTEXT "$(SHOTCUT_SUB)"
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(SHOTCUT_TOP)"
!define MUI_DIRECTORYPAGE_VARIABLE $Shotcut
!define MUI_PAGE_CUSTOMFUNCTION_PRE ShotcutPagePre
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ShotcutPageLeave
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "$(KDENLIVE_HEADER)"
!define MUI_PAGE_HEADER_SUBTEXT "$(KDENLIVE_SUB)"
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(KDENLIVE_TOP)"
!define MUI_DIRECTORYPAGE_VARIABLE $Kdenlive
!define MUI_PAGE_CUSTOMFUNCTION_PRE KdenlivePagePre
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE KdenlivePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

; Windows' language picks the texts: Japanese on a Japanese Windows, English elsewhere.
LangString ADMIN_NEEDED ${LANG_ENGLISH} "These folders need an administrator's rights:$Denied$\r$\n$\r$\nWindows asks for them next."
LangString ADMIN_NEEDED ${LANG_JAPANESE} "次のフォルダには管理者の権限が要ります:$Denied$\r$\n$\r$\nこのあと Windows が権限を求めます。"
LangString DONE ${LANG_ENGLISH} "Done."
LangString DONE ${LANG_JAPANESE} "終わりました。"
LangString NOT_DONE ${LANG_ENGLISH} "It did not succeed: nothing was changed, or not everything."
LangString NOT_DONE ${LANG_JAPANESE} "うまくいきませんでした。何も変わっていないか、一部だけが変わっています。"
LangString CANNOT_WRITE ${LANG_ENGLISH} "Cannot write these folders, so nothing was changed:$Denied"
LangString CANNOT_WRITE ${LANG_JAPANESE} "次のフォルダに書き込めないので、何も変えていません:$Denied"
LangString RUNNING ${LANG_ENGLISH} "$1 is running. Close it, then choose Retry."
LangString RUNNING ${LANG_JAPANESE} "$1 が動いています。終了してから「再試行」を選んでください。"
LangString WAITING ${LANG_ENGLISH} "Waiting for $1 to be closed"
LangString WAITING ${LANG_JAPANESE} "$1 が終了するのを待っています"
LangString EARLIER ${LANG_ENGLISH} "Taking out the earlier Tavrin of $0"
LangString EARLIER ${LANG_JAPANESE} "$0 の以前の Tavrin を取り除いています"
LangString NO_EDITOR_SWITCH ${LANG_ENGLISH} "The folder of $1 holds no $5 ($6)."
LangString NO_EDITOR_SWITCH ${LANG_JAPANESE} "$1 のフォルダに $5 ($6) がありません。"
LangString CHOOSE ${LANG_ENGLISH} "Choose Shotcut, Kdenlive or both."
LangString CHOOSE ${LANG_JAPANESE} "Shotcut、Kdenlive、またはその両方を選んでください。"
LangString NO_EDITOR ${LANG_ENGLISH} "$0 holds no $5 ($6)."
LangString NO_EDITOR ${LANG_JAPANESE} "$0 に $5 ($6) がありません。"
LangString REMOVED ${LANG_ENGLISH} "Removed $0"
LangString REMOVED ${LANG_JAPANESE} "$0 を取り除きました"
LangString NO_ENTRY ${LANG_ENGLISH} "No entry of Tavrin names $INSTDIR, so nothing was removed."
LangString NO_ENTRY ${LANG_JAPANESE} "$INSTDIR を示す Tavrin のエントリがないので、何も取り除いていません。"
LangString NOT_REMOVED ${LANG_ENGLISH} "Could not remove:$Kept"
LangString NOT_REMOVED ${LANG_JAPANESE} "次のものを取り除けませんでした:$Kept"
LangString SHOTCUT_HEADER ${LANG_ENGLISH} "Shotcut's folder"
LangString SHOTCUT_HEADER ${LANG_JAPANESE} "Shotcut のフォルダ"
LangString SHOTCUT_SUB ${LANG_ENGLISH} "Where Shotcut is installed"
LangString SHOTCUT_SUB ${LANG_JAPANESE} "Shotcut をインストールした場所"
LangString SHOTCUT_TOP ${LANG_ENGLISH} "Tavrin's files go into this Shotcut (the folder that holds shotcut.exe)."
LangString SHOTCUT_TOP ${LANG_JAPANESE} "Tavrin のファイルをこの Shotcut (shotcut.exe のあるフォルダ) に入れます。"
LangString KDENLIVE_HEADER ${LANG_ENGLISH} "Kdenlive's folder"
LangString KDENLIVE_HEADER ${LANG_JAPANESE} "Kdenlive のフォルダ"
LangString KDENLIVE_SUB ${LANG_ENGLISH} "Where Kdenlive is installed"
LangString KDENLIVE_SUB ${LANG_JAPANESE} "Kdenlive をインストールした場所"
LangString KDENLIVE_TOP ${LANG_ENGLISH} "Tavrin's files go into this Kdenlive (the folder that holds bin\kdenlive.exe)."
LangString KDENLIVE_TOP ${LANG_JAPANESE} "Tavrin のファイルをこの Kdenlive (bin\kdenlive.exe のあるフォルダ) に入れます。"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Tavrin"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Tavrin for Shotcut and Kdenlive"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "MIT licence"

; ---- Shared by the setup and the uninstaller ------------------------------------------------------
!macro SHARED un
; Appends $0 to the folders that cannot be written ($Denied) unless a file can be made in it, or
; in the nearest folder above it that is there.
Function ${un}CheckWritable
  Push $0
  Push $1
  ${Do}
    ${If} ${FileExists} "$0\*.*"
      ; A new file of a name no other has, made and deleted again.
      ClearErrors
      GetTempFileName $1 $0
      ${If} ${Errors}
      ${OrIf} $1 == ""
        StrCpy $Denied "$Denied$\r$\n$0"
      ${Else}
        Delete $1
      ${EndIf}
      ${Break}
    ${ElseIf} ${FileExists} "$0"
      StrCpy $Denied "$Denied$\r$\n$0"
      ${Break}
    ${EndIf}
    StrCpy $1 $0
    ${GetParent} $0 $0
    ${If} $0 == $1
    ${OrIf} $0 == ""
      StrCpy $Denied "$Denied$\r$\n$1"
      ${Break}
    ${EndIf}
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd

; $Denied lists every folder of the chosen editors that cannot be written.
Function ${un}CheckEditors
  StrCpy $Denied ""
  ${If} $Shotcut != ""
    StrCpy $0 "$Shotcut\lib\frei0r-1"
    Call ${un}CheckWritable
    StrCpy $0 "$Shotcut\${SHOTCUT_PANEL}"
    Call ${un}CheckWritable
  ${EndIf}
  ${If} $Kdenlive != ""
    StrCpy $0 "$Kdenlive\lib\frei0r-1"
    Call ${un}CheckWritable
    StrCpy $0 "$Kdenlive\${KDENLIVE_EFFECTS}"
    Call ${un}CheckWritable
  ${EndIf}
FunctionEnd

; Where a folder cannot be written without an administrator's rights, this program runs again
; with them, silently, with the switches $2, and this one ends with the outcome Outcome reads
; back (0 done, 1 when the rights were refused, 2 when it failed), which it shows unless silent.
Function ${un}ElevateWhereNeeded
  ${If} $Denied == ""
    Return
  ${EndIf}
  UserInfo::GetAccountType
  Pop $1
  ${If} $1 != "Admin"
    ${IfNot} ${Silent}
      MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(ADMIN_NEEDED)" IDOK elevate
      SetErrorLevel 1
      Quit
    ${EndIf}
    elevate:
    ClearErrors
    ExecShellWait "runas" "$EXEPATH" "/S $2"
    ${If} ${Errors}
      SetErrorLevel 1
      Quit
    ${EndIf}
    Call ${un}Outcome
    ${IfNot} ${Silent}
      ${If} $3 == 0
        MessageBox MB_OK|MB_ICONINFORMATION "$(DONE)"
      ${Else}
        MessageBox MB_OK|MB_ICONSTOP "$(NOT_DONE)"
      ${EndIf}
    ${EndIf}
    SetErrorLevel $3
    Quit
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "$(CANNOT_WRITE)" /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd

; Windows keeps a DLL in use: while Shotcut or Kdenlive runs, this waits for it to be closed.
; Shotcut holds its installer's mutex; a running program's .exe cannot be opened for writing.
Function ${un}WaitForEditors
  ${Do}
    StrCpy $1 ""
    ${If} $Shotcut != ""
      System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${SHOTCUT_MUTEX}") p .r0'
      ${If} $0 P<> 0
        System::Call 'kernel32::CloseHandle(p r0)'
        StrCpy $1 "Shotcut"
      ${Else}
        StrCpy $0 "$Shotcut\shotcut.exe"
        Call ${un}InUse
      ${EndIf}
    ${EndIf}
    ${If} $Kdenlive != ""
    ${AndIf} $1 == ""
      StrCpy $0 "$Kdenlive\bin\kdenlive.exe"
      Call ${un}InUse
    ${EndIf}
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    DetailPrint "$(WAITING)"
    ${IfNot} ${Silent}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RUNNING)" IDRETRY retry
      SetErrorLevel 1
      Quit
    ${EndIf}
    Sleep 1000
    retry:
  ${Loop}
FunctionEnd

; $1 becomes $0's name when $0 is a program that runs.
Function ${un}InUse
  ${If} ${FileExists} $0
    ClearErrors
    FileOpen $2 $0 a
    ${If} ${Errors}
      ${GetFileName} $0 $1
    ${Else}
      FileClose $2
    ${EndIf}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro SHARED ""
!insertmacro SHARED "un."

; ---- Installing -------------------------------------------------------------------------------------
Section "-prepare"
  Call WaitForEditors
  ; An earlier Tavrin's uninstaller takes its files out first, so that one entry stays and no
  ; file of an editor it was in and this one is not stays behind: the entry of the root this one
  ; writes, and, for the machine's, this user's too (an install without an administrator's rights).
  ReadRegStr $0 SHCTX "${ENTRY}" "InstallLocation"
  Call TakeOutEarlier
  ${If} $Machine == 1
    ReadRegStr $0 HKCU "${ENTRY}" "InstallLocation"
    Call TakeOutEarlier
  ${EndIf}
SectionEnd

; The Tavrin whose uninstaller is in $0, taken out.
Function TakeOutEarlier
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    DetailPrint "$(EARLIER)"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir $0
  ${EndIf}
FunctionEnd

Section "Shotcut" SEC_SHOTCUT
  SetOutPath "$Shotcut\lib\frei0r-1"
  File "${STAGE}\tavrin.dll"
  SetOutPath "$Shotcut\${SHOTCUT_PANEL}"
  File "${STAGE}\shotcut\tavrin\meta.qml"
  File "${STAGE}\shotcut\tavrin\tables.js"
  File "${STAGE}\shotcut\tavrin\ui.qml"
SectionEnd

Section "Kdenlive" SEC_KDENLIVE
  SetOutPath "$Kdenlive\lib\frei0r-1"
  File "${STAGE}\tavrin.dll"
  SetOutPath "$Kdenlive\${KDENLIVE_EFFECTS}"
  File "${STAGE}\kdenlive\frei0r_tavrin.xml"
SectionEnd

Section "-register"
  SetOutPath $INSTDIR
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr SHCTX "${ENTRY}" "DisplayName" "Tavrin for Shotcut and Kdenlive"
  WriteRegStr SHCTX "${ENTRY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${ENTRY}" "Publisher" "Tavrin"
  WriteRegStr SHCTX "${ENTRY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${ENTRY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${ENTRY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${ENTRY}" "NoModify" 1
  WriteRegDWORD SHCTX "${ENTRY}" "NoRepair" 1
  ; What the uninstaller takes out: the editors this setup put Tavrin into.
  WriteRegStr SHCTX "${ENTRY}" "ShotcutFolder" "$Shotcut"
  WriteRegStr SHCTX "${ENTRY}" "KdenliveFolder" "$Kdenlive"
SectionEnd

; ---- Finding the editors ----------------------------------------------------------------------------
; $0 (a folder) is left without a trailing backslash.
Function TrimFolder
  Push $1
  ${DoWhile} $0 != ""
    StrCpy $1 $0 1 -1
    ${If} $1 != "\"
      ${Break}
    ${EndIf}
    StrCpy $0 $0 -1
  ${Loop}
  Pop $1
FunctionEnd
; $0 becomes the folder an uninstall entry ($1 the root, $2 the entry's name) names: its
; InstallLocation, or the folder of the program its UninstallString runs.
Function FromEntry
  ${If} $1 == "HKLM"
    ReadRegStr $0 HKLM "${UNINSTALL}\$2" "InstallLocation"
    ReadRegStr $3 HKLM "${UNINSTALL}\$2" "UninstallString"
  ${Else}
    ReadRegStr $0 HKCU "${UNINSTALL}\$2" "InstallLocation"
    ReadRegStr $3 HKCU "${UNINSTALL}\$2" "UninstallString"
  ${EndIf}
  ${If} $0 == ""
  ${AndIf} $3 != ""
    StrCpy $4 $3 1
    ${If} $4 == '"'
      StrCpy $3 $3 "" 1
      StrCpy $5 0
      ${Do}
        StrCpy $4 $3 1 $5
        ${If} $4 == '"'
        ${OrIf} $4 == ""
          ${Break}
        ${EndIf}
        IntOp $5 $5 + 1
      ${Loop}
      StrCpy $3 $3 $5
    ${EndIf}
    ${GetParent} $3 $0
  ${EndIf}
  Call TrimFolder
FunctionEnd

; $0 becomes "" unless it holds $6, what tells an editor's install.
Function KeepEditor
  ${IfNot} ${FileExists} "$0\$6"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

; $0 becomes the editor $6 tells from its entries $7 and $9 ("" for none), the
; machine's, then this user's; else from its default folder $8 under Program Files, then under
; this user's Programs.
Function FindEditor
  StrCpy $1 HKLM
  Call FromEntries
  ${If} $0 == ""
    StrCpy $1 HKCU
    Call FromEntries
  ${EndIf}
  ${If} $0 == ""
    StrCpy $0 "$PROGRAMFILES64\$8"
    Call KeepEditor
  ${EndIf}
  ${If} $0 == ""
    StrCpy $0 "$LOCALAPPDATA\Programs\$8"
    Call KeepEditor
  ${EndIf}
FunctionEnd

Function FromEntries
  StrCpy $2 $7
  Call FromEntry
  Call KeepEditor
  ${If} $0 == ""
  ${AndIf} $9 != ""
    StrCpy $2 $9
    Call FromEntry
    Call KeepEditor
  ${EndIf}
FunctionEnd

; $0 becomes the folder a switch ($1, e.g. /SHOTCUT=) names, and $2 "given" when it is there.
Function FromSwitch
  StrCpy $2 ""
  ${GetParameters} $3
  ClearErrors
  ${GetOptions} $3 $1 $0
  ${IfNot} ${Errors}
    StrCpy $2 "given"
    Call TrimFolder
  ${EndIf}
FunctionEnd

Function .onInit
  SetRegView 64
  StrCpy $Own $INSTDIR
  Call ChooseShotcut
  Call ChooseKdenlive
  ${If} ${Silent}
    ${If} $Shotcut == ""
    ${AndIf} $Kdenlive == ""
      SetErrorLevel 2
      Quit
    ${EndIf}
    Call Prepare
  ${EndIf}
FunctionEnd

Function ComponentsPageLeave
  ${IfNot} ${SectionIsSelected} ${SEC_SHOTCUT}
  ${AndIfNot} ${SectionIsSelected} ${SEC_KDENLIVE}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(CHOOSE)"
    Abort
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SEC_SHOTCUT}
    StrCpy $Shotcut ""
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SEC_KDENLIVE}
    StrCpy $Kdenlive ""
  ${EndIf}
FunctionEnd

; Each editor: how it is chosen (its switch, else its entries, else its default folders), and its
; folder page, which skips itself when the editor is not chosen and, left, checks that the
; folder holds the editor; after the last page shown, Prepare.
;   NAME       its name, and its switch (/NAME=, in any case)
;   FOLDER     the variable that holds its folder
;   SECTION    its section
;   ENTRY      its setup's uninstall entry; OLDER an older setup's ("" none)
;   MARK       what its install holds
;   NEXT       the section of the editor whose page comes next ("" none)
!macro EDITOR NAME FOLDER SECTION ENTRY OLDER MARK NEXT
Function Choose${NAME}
  StrCpy $1 "/${NAME}="
  Call FromSwitch
  StrCpy $5 "${NAME}"
  StrCpy $6 "${MARK}"
  ${If} $2 == ""
    StrCpy $7 "${ENTRY}"
    StrCpy $9 "${OLDER}"
    StrCpy $8 "${NAME}"
    Call FindEditor
  ${ElseIf} $0 != ""
    Call KeepEditor
    ${If} $0 == ""
      MessageBox MB_OK|MB_ICONSTOP "$(NO_EDITOR_SWITCH)" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  StrCpy ${FOLDER} $0
  ${If} $0 == ""
    !insertmacro UnselectSection ${SECTION}
  ${EndIf}
FunctionEnd

Function ${NAME}PagePre
  ${IfNot} ${SectionIsSelected} ${SECTION}
    Abort
  ${EndIf}
FunctionEnd

Function ${NAME}PageLeave
  StrCpy $0 ${FOLDER}
  Call TrimFolder
  StrCpy ${FOLDER} $0
  StrCpy $5 "${NAME}"
  StrCpy $6 "${MARK}"
  Call KeepEditor
  ${If} $0 == ""
    StrCpy $0 ${FOLDER}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(NO_EDITOR)"
    Abort
  ${EndIf}
  !if "${NEXT}" != ""
    ${If} ${SectionIsSelected} ${NEXT}
      Return
    ${EndIf}
  !endif
  Call Prepare
FunctionEnd
!macroend
; Shotcut's Inno Setup names its entry Shotcut_is1 (since 24; the older NSIS setup's was Shotcut);
; KDE Craft's NSIS setup names Kdenlive's after the product. A Kdenlive's default folder is
; kdenlive, Kdenlive or KDENLIVE alike: Windows' names are not case sensitive.
!insertmacro EDITOR Shotcut $Shotcut ${SEC_SHOTCUT} Shotcut_is1 Shotcut "share\shotcut\qml\filters\*.*" ${SEC_KDENLIVE}
!insertmacro EDITOR Kdenlive $Kdenlive ${SEC_KDENLIVE} Kdenlive "" "bin\kdenlive.exe" ""

; Before anything is written: Tavrin's own folder and the entry's root (the machine's with an
; administrator's rights, else this user's), then every target checked, with one relaunch with
; an administrator's rights where that is what they need.
Function Prepare
  UserInfo::GetAccountType
  Pop $1
  ${If} $1 == "Admin"
    SetShellVarContext all
    StrCpy $Machine 1
  ${Else}
    SetShellVarContext current
    StrCpy $Machine 0
  ${EndIf}
  StrCpy $INSTDIR $Own
  ${If} $INSTDIR == ""
    ${If} $1 == "Admin"
      StrCpy $INSTDIR "$PROGRAMFILES64\Tavrin"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Tavrin"
    ${EndIf}
  ${EndIf}
  Call CheckEditors
  StrCpy $0 $INSTDIR
  Call CheckWritable
  ; With an administrator's rights the own folder's default is theirs (Program Files).
  StrCpy $2 '/SHOTCUT="$Shotcut" /KDENLIVE="$Kdenlive"'
  ${If} $Own != ""
    StrCpy $2 "$2 /D=$Own"
  ${EndIf}
  Call ElevateWhereNeeded
FunctionEnd

; $3: 0 when the machine's entry names this version and the chosen folders, else 2.
Function Outcome
  StrCpy $3 2
  ReadRegStr $0 HKLM "${ENTRY}" "DisplayVersion"
  ReadRegStr $1 HKLM "${ENTRY}" "ShotcutFolder"
  ReadRegStr $4 HKLM "${ENTRY}" "KdenliveFolder"
  ${If} $0 == "${VERSION}"
  ${AndIf} $1 == $Shotcut
  ${AndIf} $4 == $Kdenlive
    StrCpy $3 0
  ${EndIf}
FunctionEnd
Function un.Outcome
  StrCpy $3 0
  ReadRegStr $0 HKLM "${ENTRY}" "DisplayVersion"
  ${If} $0 != ""
    StrCpy $3 2
  ${EndIf}
FunctionEnd

; ---- Uninstalling -----------------------------------------------------------------------------------
Var Kept

; Deletes $0 where it is there, and keeps its name in $Kept where it stays.
Function un.Remove
  ${If} ${FileExists} $0
    Delete $0
    ${If} ${FileExists} $0
      StrCpy $Kept "$Kept$\r$\n$0"
    ${Else}
      DetailPrint "$(REMOVED)"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  ; The entry is the machine's or this user's: the one whose InstallLocation is this folder. An
  ; uninstaller no entry names removes nothing, and says so.
  ReadRegStr $0 HKLM "${ENTRY}" "InstallLocation"
  ReadRegStr $1 HKCU "${ENTRY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${ElseIf} $1 == $INSTDIR
    SetShellVarContext current
  ${Else}
    MessageBox MB_OK|MB_ICONSTOP "$(NO_ENTRY)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ReadRegStr $Shotcut SHCTX "${ENTRY}" "ShotcutFolder"
  ReadRegStr $Kdenlive SHCTX "${ENTRY}" "KdenliveFolder"
  Call un.CheckEditors
  StrCpy $2 "_?=$INSTDIR"
  Call un.ElevateWhereNeeded
FunctionEnd

Section "Uninstall"
  Call un.WaitForEditors
  StrCpy $Kept ""
  ${If} $Shotcut != ""
    StrCpy $0 "$Shotcut\lib\frei0r-1\tavrin.dll"
    Call un.Remove
    StrCpy $0 "$Shotcut\${SHOTCUT_PANEL}\meta.qml"
    Call un.Remove
    StrCpy $0 "$Shotcut\${SHOTCUT_PANEL}\tables.js"
    Call un.Remove
    StrCpy $0 "$Shotcut\${SHOTCUT_PANEL}\ui.qml"
    Call un.Remove
    ; Only when empty: a file of the user's own stays, and so does the folder.
    RMDir "$Shotcut\${SHOTCUT_PANEL}"
  ${EndIf}
  ${If} $Kdenlive != ""
    StrCpy $0 "$Kdenlive\lib\frei0r-1\tavrin.dll"
    Call un.Remove
    StrCpy $0 "$Kdenlive\${KDENLIVE_EFFECTS}\frei0r_tavrin.xml"
    Call un.Remove
  ${EndIf}
  ${If} $Kept != ""
    ; The entry stays, so that the uninstaller can be run again once they are free.
    MessageBox MB_OK|MB_ICONSTOP "$(NOT_REMOVED)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir $INSTDIR
  DeleteRegKey SHCTX "${ENTRY}"
SectionEnd
