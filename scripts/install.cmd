@echo off
rem Puts Tavrin into Shotcut and Kdenlive on 64-bit Windows, from the folder this script is in:
rem   tavrin.dll                      into <editor>\lib\frei0r-1\ (each editor has its own)
rem   shotcut\tavrin\*                into <Shotcut>\share\shotcut\qml\filters\tavrin\
rem   kdenlive\frei0r_tavrin.xml      into <Kdenlive>\bin\data\kdenlive\effects\
rem
rem   install.cmd                     the editors in their default folders: Program Files, and
rem                                   this user's %LOCALAPPDATA%\Programs
rem   install.cmd FOLDER...           the editors installed in FOLDER... (each Shotcut's or Kdenlive's)
rem   install.cmd /uninstall [FOLDER...]
rem                                   takes out again exactly the files above
rem
rem An install is all or nothing: every file and folder is checked first, and when one is missing
rem or cannot be written, one line names them and nothing is copied.
rem
rem Written for Windows' cmd.exe and for Wine's: no && or ||, no ( ) blocks, no !var!. A folder's
rem name may hold & ^ ! ( ) and spaces: paths live in variables that are only expanded between
rem quotes, and a line that shows one goes through "for /f", whose variables are not parsed again.
setlocal DisableDelayedExpansion
set "HERE=%~dp0"
set "ACTION=install"
if /i "%~1"=="/uninstall" set "ACTION=uninstall"
if /i "%~1"=="/uninstall" shift
if /i "%~1"=="/?" goto usage
if /i "%~1"=="/help" goto usage
set "PROGRAMS=%ProgramW6432%"
if "%PROGRAMS%"=="" set "PROGRAMS=%ProgramFiles%"
set "USERPROGRAMS="
if not "%LOCALAPPDATA%"=="" set "USERPROGRAMS=%LOCALAPPDATA%\Programs"
rem Kdenlive's description from an earlier install.cmd, which went to this user's folder.
set "OLD_EFFECTS="
if not "%APPDATA%"=="" set "OLD_EFFECTS=%APPDATA%\kdenlive\effects"
set COUNT=0
set FAILED=0
if not "%~1"=="" goto named

rem No folder named: the default folders, for all users and for this one.
set "CANDIDATE=%PROGRAMS%\Shotcut"
call :default
set "CANDIDATE=%PROGRAMS%\kdenlive"
call :default
if "%USERPROGRAMS%"=="" goto defaults_done
set "CANDIDATE=%USERPROGRAMS%\Shotcut"
call :default
set "CANDIDATE=%USERPROGRAMS%\Kdenlive"
call :default
:defaults_done
if not %COUNT%==0 goto plan
set "MSG=found neither Shotcut nor Kdenlive in %PROGRAMS% or %USERPROGRAMS%: name the folder an editor is installed in, e.g. install.cmd D:\Apps\Shotcut"
call :fail
exit /b 1

:named
if "%~1"=="" goto plan
set "CANDIDATE=%~1"
call :add
shift
goto named

:plan
if not %FAILED%==0 exit /b 1
if "%ACTION%"=="uninstall" goto run
rem Everything checked before anything is copied.
set "MISSING="
for %%F in (tavrin.dll shotcut\tavrin\meta.qml shotcut\tavrin\tables.js shotcut\tavrin\ui.qml kdenlive\frei0r_tavrin.xml) do call :need %%F
if not "%MISSING%"=="" set "MSG=missing beside install.cmd: %MISSING:~2%: run install.cmd from the unpacked folder that holds them; nothing was copied"
if not "%MISSING%"=="" call :fail
if not %FAILED%==0 exit /b 1
set "PASS=check"
set "DENIED="
set "CHECKED="
call :each
if not "%DENIED%"=="" set "MSG=cannot write %DENIED:~2% (a folder in Program Files needs an administrator's command prompt); nothing was copied"
if not "%DENIED%"=="" call :fail
if not %FAILED%==0 exit /b 1
:run
set "PASS=%ACTION%"
set "KEPT="
call :each
if not "%KEPT%"=="" set "MSG=could not remove %KEPT:~2% (in use, or a folder in Program Files needs an administrator's command prompt)"
if not "%KEPT%"=="" call :fail
if not %FAILED%==0 exit /b 1
if "%ACTION%"=="uninstall" exit /b 0
echo Restart the editor: Tavrin is among Shotcut's video filters and Kdenlive's effects.
exit /b 0

:usage
echo Usage: install.cmd [/uninstall] [FOLDER...]
echo Puts tavrin.dll and the editors' files into Shotcut and Kdenlive (found in Program Files and
echo in %%LOCALAPPDATA%%\Programs, or the editors installed in each FOLDER), or with /uninstall
echo takes them out again.
exit /b 0

rem ---- The editors' folders, kept as EDITOR_1_ ... EDITOR_n_ ------------------------------------
rem A default folder counts where it holds an editor; a named one must.
:default
call :trim
call :kind
if "%KIND%"=="" goto :eof
goto add_kept

:add
call :trim
call :kind
if not "%KIND%"=="" goto add_kept
set "MSG=%CANDIDATE% holds neither Shotcut (share\shotcut\qml\filters) nor Kdenlive (bin\kdenlive.exe)"
call :fail
goto :eof
:add_kept
set /a COUNT+=1
set "EDITOR_%COUNT%_=%CANDIDATE%"
goto :eof

:trim
if not "%CANDIDATE:~-1%"=="\" goto :eof
set "CANDIDATE=%CANDIDATE:~0,-1%"
goto trim

:kind
set "KIND="
if exist "%CANDIDATE%\bin\kdenlive.exe" set "KIND=Kdenlive"
if exist "%CANDIDATE%\share\shotcut\qml\filters\" set "KIND=Shotcut"
goto :eof

rem ---- Every editor's files, in the pass PASS (check, install or uninstall) ----------------------
:each
set I=0
:each_next
if %I%==%COUNT% goto :eof
set /a I+=1
call set "CANDIDATE=%%EDITOR_%I%_%%"
set "EDITOR=%CANDIDATE%"
call :kind
set PRESENT=0
set "MSG=%KIND% in %EDITOR%:"
if not "%PASS%"=="check" call :say
set "SOURCE=%HERE%tavrin.dll"
set "FOLDER=%EDITOR%\lib\frei0r-1"
call :file
if "%KIND%"=="Kdenlive" goto each_kdenlive
set "FOLDER=%EDITOR%\share\shotcut\qml\filters\tavrin"
set "SOURCE=%HERE%shotcut\tavrin\meta.qml"
call :file
set "SOURCE=%HERE%shotcut\tavrin\tables.js"
call :file
set "SOURCE=%HERE%shotcut\tavrin\ui.qml"
call :file
rem Tavrin's panel folder goes once empty: a file of the user's own stays, and so does the folder.
if not "%PASS%"=="uninstall" goto each_done
if not exist "%FOLDER%\" goto each_done
rmdir "%FOLDER%" 2>nul
set "MSG=  removed %FOLDER%"
if not exist "%FOLDER%\" call :say
goto each_done
:each_kdenlive
set "FOLDER=%EDITOR%\bin\data\kdenlive\effects"
set "SOURCE=%HERE%kdenlive\frei0r_tavrin.xml"
call :file
rem An earlier install.cmd's copy in this user's folder is read before this install's own.
if "%PASS%"=="check" goto each_done
if "%OLD_EFFECTS%"=="" goto each_done
set "FOLDER=%OLD_EFFECTS%"
set "SOURCE=%HERE%kdenlive\frei0r_tavrin.xml"
set "MODE=%PASS%"
set "PASS=uninstall"
call :file
set "PASS=%MODE%"
:each_done
set "MSG=  nothing of Tavrin's there"
if "%PASS%"=="uninstall" if %PRESENT%==0 call :say
goto each_next

rem ---- The zip's file %1, which every pass needs --------------------------------------------------
:need
if not exist "%HERE%%~1" set "MISSING=%MISSING%, %~1"
goto :eof

rem ---- SOURCE's file in FOLDER, in the pass PASS -------------------------------------------------
:file
for %%F in ("%SOURCE%") do set "NAME=%%~nxF"
set "TARGET=%FOLDER%\%NAME%"
goto file_%PASS%

:file_check
set "PATHNAME=%TARGET%"
call :what
if "%WHAT%"=="folder" goto file_denied
rem The files of one folder come one after another: the folder is tried once.
if "%FOLDER%"=="%CHECKED%" goto :eof
set "CHECKED=%FOLDER%"
set "PROBE=%FOLDER%"
:file_check_up
set "PATHNAME=%PROBE%"
call :what
if "%WHAT%"=="folder" goto file_probe
if "%WHAT%"=="file" goto file_denied
set "LAST=%PROBE%"
for %%P in ("%PROBE%\..") do set "PROBE=%%~fP"
if "%PROBE%"=="%LAST%" goto file_denied
goto file_check_up
:file_probe
rem A name no file there has: copy would overwrite it.
set "PROBE_FILE=%PROBE%\tavrin-install-%RANDOM%.tmp"
if exist "%PROBE_FILE%" goto file_probe
set "PROBE=%PROBE_FILE%"
copy /y nul "%PROBE%" >nul 2>nul
if not exist "%PROBE%" goto file_denied
del /f /q "%PROBE%" 2>nul
goto :eof
:file_denied
set "DENIED=%DENIED%, %FOLDER%"
goto :eof

:file_install
if not exist "%FOLDER%\" mkdir "%FOLDER%" 2>nul
copy /y "%SOURCE%" "%TARGET%" >nul 2>nul
if errorlevel 1 goto file_failed
if not exist "%TARGET%" goto file_failed
set "MSG=  copied %NAME% to %FOLDER%"
call :say
goto :eof
:file_failed
set "MSG=cannot write %TARGET%"
call :fail
goto :eof

:file_uninstall
if not exist "%TARGET%" goto :eof
set PRESENT=1
rem A folder of that name is not Tavrin's: del would empty it.
set "PATHNAME=%TARGET%"
call :what
if "%WHAT%"=="folder" goto file_kept
del /f /q "%TARGET%" 2>nul
if exist "%TARGET%" goto file_kept
set "MSG=  removed %TARGET%"
call :say
goto :eof
:file_kept
set "KEPT=%KEPT%, %TARGET%"
goto :eof

rem ---- WHAT is PATHNAME: a folder, a file or nothing ("if exist" of "NAME\" holds for a file in
rem Wine's cmd) ------------------------------------------------------------------------------------
:what
set "WHAT=-"
for %%A in ("%PATHNAME%") do set "WHAT=-%%~aA"
if "%WHAT%"=="-" set "WHAT=nothing"
if "%WHAT:~1,1%"=="d" set "WHAT=folder"
if "%WHAT:~0,1%"=="-" set "WHAT=file"
goto :eof

rem ---- Output: the text goes through a "for /f" variable, so that & ^ ( ) in a path stay text ---
:say
for /f "delims=" %%M in ("%MSG%") do echo %%M
goto :eof

:fail
for /f "delims=" %%M in ("%MSG%") do >&2 echo install.cmd: %%M
set FAILED=1
goto :eof
