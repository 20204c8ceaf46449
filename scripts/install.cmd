@echo off
rem Puts Tavrin into Shotcut and Kdenlive on 64-bit Windows, from the folder this script is in:
rem   tavrin.dll                      into <editor>\lib\frei0r-1\ (each editor has its own)
rem   shotcut\tavrin\*                into <Shotcut>\share\shotcut\qml\filters\tavrin\
rem   kdenlive\frei0r_tavrin.xml      into %APPDATA%\kdenlive\effects\
rem
rem   install.cmd                     the editors in their default folders (Program Files)
rem   install.cmd FOLDER...           the editors installed in FOLDER... (each Shotcut's or Kdenlive's)
rem   install.cmd /uninstall [FOLDER...]
rem                                   takes out again exactly the files above
rem
rem Written for Windows' cmd.exe and for Wine's: no && or ||, no redirected ( ) blocks, no !var!.
setlocal
set "HERE=%~dp0"
set "ACTION=install"
if /i "%~1"=="/uninstall" set "ACTION=uninstall"
if /i "%~1"=="/uninstall" shift
if /i "%~1"=="/?" goto usage
if /i "%~1"=="/help" goto usage
set "PROGRAMS=%ProgramW6432%"
if "%PROGRAMS%"=="" set "PROGRAMS=%ProgramFiles%"
set FOUND=0
set FAILED=0
if not "%~1"=="" goto named

rem No folder named: the default folders.
if exist "%PROGRAMS%\Shotcut\" call :editor "%PROGRAMS%\Shotcut"
if exist "%PROGRAMS%\kdenlive\" call :editor "%PROGRAMS%\kdenlive"
if not %FOUND%==0 goto done
>&2 echo install.cmd: found neither Shotcut nor Kdenlive in %PROGRAMS%: name the folder an editor is installed in, e.g. install.cmd "D:\Apps\Shotcut"
exit /b 1

:named
if "%~1"=="" goto done
call :editor "%~1"
shift
goto named

:done
if not %FAILED%==0 exit /b 1
if not "%ACTION%"=="install" exit /b 0
echo Restart the editor: Tavrin is among Shotcut's video filters and Kdenlive's effects.
exit /b 0

:usage
echo Usage: install.cmd [/uninstall] [FOLDER...]
echo Puts tavrin.dll and the editors' files into Shotcut and Kdenlive (found in %ProgramW6432%,
echo or the editors installed in each FOLDER), or with /uninstall takes them out again.
exit /b 0

rem ---- One editor's folder, %1: which editor it holds tells what goes where ----------------------
:editor
set "EDITOR=%~1"
set REMOVED=0
:editor_trim
if not "%EDITOR:~-1%"=="\" goto editor_trimmed
set "EDITOR=%EDITOR:~0,-1%"
goto editor_trim
:editor_trimmed
if exist "%EDITOR%\share\shotcut\qml\filters\" goto shotcut
if exist "%EDITOR%\bin\kdenlive.exe" goto kdenlive
>&2 echo install.cmd: %EDITOR% holds neither Shotcut (share\shotcut\qml\filters) nor Kdenlive (bin\kdenlive.exe)
set FAILED=1
goto :eof

:shotcut
set /a FOUND+=1
echo Shotcut in %EDITOR%:
set "PANEL=%EDITOR%\share\shotcut\qml\filters\tavrin"
if "%ACTION%"=="uninstall" goto shotcut_out
call :put "%HERE%tavrin.dll" "%EDITOR%\lib\frei0r-1"
call :put "%HERE%shotcut\tavrin\meta.qml" "%PANEL%"
call :put "%HERE%shotcut\tavrin\tables.js" "%PANEL%"
call :put "%HERE%shotcut\tavrin\ui.qml" "%PANEL%"
goto :eof
:shotcut_out
call :remove "%EDITOR%\lib\frei0r-1\tavrin.dll"
call :remove "%PANEL%\meta.qml"
call :remove "%PANEL%\tables.js"
call :remove "%PANEL%\ui.qml"
rem Only when empty: a file of the user's own stays, and so does the folder.
rem An unquoted path after "if" breaks Wine's cmd where it holds a parenthesis: hence the goto.
if not exist "%PANEL%\" goto shotcut_out_done
rmdir "%PANEL%" 2>nul
if exist "%PANEL%\" goto shotcut_out_done
echo   removed %PANEL%
:shotcut_out_done
if %REMOVED%==0 echo   nothing of Tavrin's there
goto :eof

:kdenlive
set /a FOUND+=1
echo Kdenlive in %EDITOR%:
if "%APPDATA%"=="" goto no_appdata
set "EFFECTS=%APPDATA%\kdenlive\effects"
if "%ACTION%"=="uninstall" goto kdenlive_out
call :put "%HERE%tavrin.dll" "%EDITOR%\lib\frei0r-1"
call :put "%HERE%kdenlive\frei0r_tavrin.xml" "%EFFECTS%"
goto :eof
:kdenlive_out
call :remove "%EDITOR%\lib\frei0r-1\tavrin.dll"
call :remove "%EFFECTS%\frei0r_tavrin.xml"
if %REMOVED%==0 echo   nothing of Tavrin's there
goto :eof
:no_appdata
>&2 echo install.cmd: APPDATA is not set, so Kdenlive's effects folder is unknown
set FAILED=1
goto :eof

rem ---- Copies file %1 into folder %2, making the folder where it is missing ----------------------
:put
if not exist "%~1" goto put_missing
if not exist "%~2\" mkdir "%~2" 2>nul
if not exist "%~2\" goto put_failed
copy /y "%~1" "%~2\%~nx1" >nul 2>nul
if errorlevel 1 goto put_failed
if not exist "%~2\%~nx1" goto put_failed
echo   copied %~nx1 to %~2
goto :eof
:put_missing
>&2 echo install.cmd: %~1 is missing: run install.cmd from the unpacked folder that holds it
set FAILED=1
goto :eof
:put_failed
>&2 echo install.cmd: cannot write %~2\%~nx1 (a folder in Program Files needs an administrator's command prompt)
set FAILED=1
goto :eof

rem ---- Deletes file %1 where it is there ---------------------------------------------------------
:remove
if not exist "%~1" goto :eof
del /f /q "%~1" 2>nul
if exist "%~1" goto remove_failed
set /a REMOVED+=1
echo   removed %~1
goto :eof
:remove_failed
>&2 echo install.cmd: cannot delete %~1 (a folder in Program Files needs an administrator's command prompt)
set FAILED=1
goto :eof
