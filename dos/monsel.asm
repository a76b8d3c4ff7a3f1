; MONSEL.EXE: a sample monitor configuration utility for the TALVEN machine.
;
;   MONSEL           show the numbered list of monitor types and ask for one
;   MONSEL /W:n      the same, giving up after n seconds (1 to 9) without a key
;   MONSEL /T:n      take monitor type n without asking (unattended, for scripts and tests)
;   MONSEL /?        show the usage
;
; The choice is recorded in the start-up files of the current drive, as a person's monitor
; utility would: \CONFIG.SYS gets the line "REM MONITOR=name" and \AUTOEXEC.BAT the line
; "SET MONITOR=name". An earlier line of the same kind (in any letter case, blanks before it
; allowed) is replaced, further ones are dropped; without one the line is appended. A file
; that is missing is created. Text after a Ctrl-Z (the old end-of-file mark) is dropped.
;
; The menu waits at most 60 seconds (or n with /W:n) for a key, then gives up and changes
; nothing: a session without a keyboard (DOSBox without a display) must not wait for ever.
;
; Errorlevels: 0 choice recorded; 1 wrong arguments (or /?); 2 cancelled with Esc;
; 3 a start-up file could not be read or written (or is larger than MAX_FILE bytes);
; 4 no key came in time, nothing changed.

%include "mz.inc"

MZ_PROGRAM main, 1024

MAX_FILE        equ 24000           ; largest start-up file that is rewritten
OUT_BYTES       equ MAX_FILE + 128  ; room for the new line and a missing line ending
MONITOR_TYPES   equ 5
TICKS_A_SECOND  equ 18              ; the BIOS timer ticks 18.2 times a second
KEY_WAIT_TICKS  equ 60 * TICKS_A_SECOND
BIOS_TICKS      equ 046Ch           ; low word of the tick count, in segment 0

; ---- entry --------------------------------------------------------------------------------
main:
        mov ax, cs
        mov ds, ax
        mov [psp_segment], es
        mov es, ax
        call read_arguments         ; AL = type number 1..5, 0 = ask; CF = wrong
        jnc .arguments_ok
        mov si, msg_usage
        call print_out
        mov al, 1
        jmp exit

.arguments_ok:
        test al, al
        jnz .chosen
        call ask_monitor_type
        jnc .chosen
        test ah, ah
        jnz .timed_out
        mov si, msg_cancelled
        call print_out
        mov al, 2
        jmp exit
.timed_out:
        mov si, msg_timed_out
        call print_out
        mov al, 4
        jmp exit

.chosen:
        ; The type's name goes behind both keys: "REM MONITOR=" and "SET MONITOR=".
        dec al
        xor ah, ah
        shl ax, 1
        mov bx, ax
        mov si, [type_names + bx]
        mov [chosen_name], si
        mov di, rem_line_name
        call copy_text
        mov byte [di], 0
        mov si, [chosen_name]
        mov di, set_line_name
        call copy_text
        mov byte [di], 0

        call current_drive_paths
        mov si, config_path
        mov di, rem_line
        call update_startup_file
        jc .failed
        mov si, autoexec_path
        mov di, set_line
        call update_startup_file
        jc .failed

        mov si, msg_recorded
        call print_out
        mov si, [chosen_name]
        call print_out
        mov si, msg_crlf
        call print_out
        mov al, 0
        jmp exit

.failed:
        push si
        mov si, msg_file_failed
        call print_out
        pop si
        call print_out
        mov si, msg_crlf
        call print_out
        mov al, 3

exit:
        mov ah, 4Ch
        int 21h

; ---- arguments ----------------------------------------------------------------------------
; The command tail may be empty (ask), "/W:n" with n from 1 to 9 (ask, waiting n seconds),
; "/T:n" with n from 1 to MONITOR_TYPES, or anything else (wrong; "/?" among it). Returns
; AL = n, or 0 to ask; CF set when wrong.
read_arguments:
        push ds
        mov ds, [psp_segment]
        mov si, 81h
        mov cl, [80h]
        xor ch, ch
        mov di, tail_text
        cmp cx, 127
        jbe .copy
        mov cx, 127
.copy:
        jcxz .copied
        lodsb
        cmp al, 13
        je .copied
        stosb
        dec cx
        jmp .copy
.copied:
        mov byte [es:di], 0
        pop ds

        mov si, tail_text
        call skip_blanks
        cmp byte [si], 0
        jne .option
        xor al, al                  ; no arguments: ask
        clc
        ret
.option:
        lodsb
        cmp al, '/'
        jne .wrong
        lodsb
        and al, 0DFh                ; upper case
        cmp al, 'W'
        je .wait_option
        cmp al, 'T'
        jne .wrong
        lodsb
        cmp al, ':'
        jne .wrong
        lodsb
        sub al, '0'
        jbe .wrong                  ; below '1'
        cmp al, MONITOR_TYPES
        ja .wrong
        mov ah, al
        call skip_blanks
        cmp byte [si], 0            ; nothing may follow
        jne .wrong
        mov al, ah
        clc
        ret
.wait_option:
        lodsb
        cmp al, ':'
        jne .wrong
        lodsb
        sub al, '0'
        jbe .wrong                  ; below '1'
        cmp al, 9
        ja .wrong
        mov ah, TICKS_A_SECOND
        mul ah                      ; AX = n seconds in ticks
        mov [key_wait_ticks], ax
        call skip_blanks
        cmp byte [si], 0            ; nothing may follow
        jne .wrong
        xor al, al                  ; ask
        clc
        ret
.wrong:
        stc
        ret

skip_blanks:
        cmp byte [si], ' '
        je .next
        cmp byte [si], 9
        jne .done
.next:
        inc si
        jmp skip_blanks
.done:
        ret

; ---- the menu -----------------------------------------------------------------------------
; Shows the list and reads keys until a listed number or Esc, or until no key has come for
; key_wait_ticks. AL = the number; CF with AH = 0 on Esc, AH = 1 when the time ran out.
ask_monitor_type:
        mov si, msg_menu
        call print_out
.key:
        call wait_for_key
        jc .timeout
        mov ah, 08h                 ; read a key from standard input, no echo
        int 21h
        cmp al, 27
        je .cancel
        cmp al, 0                   ; extended key: its second byte follows
        jne .digit
        mov ah, 08h
        int 21h
        jmp .key
.digit:
        cmp al, '1'
        jb .key
        cmp al, '0' + MONITOR_TYPES
        ja .key
        mov [key_echo], al
        mov si, key_echo
        call print_out
        mov al, [key_echo]
        sub al, '0'
        clc
        ret
.cancel:
        mov si, msg_crlf
        call print_out
        xor ah, ah
        stc
        ret
.timeout:
        mov si, msg_crlf
        call print_out
        mov ah, 1
        stc
        ret

; Waits until standard input holds a character (CF clear), or key_wait_ticks timer ticks
; have passed (CF set). The processor idles until the next interrupt between the looks.
wait_for_key:
        push es
        xor ax, ax
        mov es, ax
        mov bx, [es:BIOS_TICKS]
.look:
        mov ah, 0Bh                 ; AL = FFh when a character is waiting
        int 21h
        cmp al, 0FFh
        je .ready
        mov ax, [es:BIOS_TICKS]
        sub ax, bx                  ; ticks since the start; the 16-bit wrap does no harm
        cmp ax, [key_wait_ticks]
        jae .late
        sti
        hlt
        jmp .look
.ready:
        pop es
        clc
        ret
.late:
        pop es
        stc
        ret

; ---- the start-up files -------------------------------------------------------------------
; Puts the current drive's letter into both paths.
current_drive_paths:
        mov ah, 19h
        int 21h
        add al, 'A'
        mov [config_path], al
        mov [autoexec_path], al
        ret

; Rewrites the file at SI with the line at DI (upper case key "XXX MONITOR=" and the name,
; without line ending) as described at the top. Keeps SI. CF set when it fails.
update_startup_file:
        mov [file_path], si
        mov [new_line], di
        call read_file
        jc .done
        call rewrite_text
        call write_file
.done:
        mov si, [file_path]
        ret

; Reads the file at [file_path] into in_text; in_length = its size. A missing file reads as
; empty. CF set when it cannot be read or is larger than MAX_FILE.
read_file:
        mov word [in_length], 0
        mov dx, [file_path]
        mov ax, 3D00h               ; open for reading
        int 21h
        jnc .opened
        cmp ax, 2                   ; file not found: start from nothing
        je .empty
        stc
        ret
.opened:
        mov bx, ax
        mov dx, in_text
        mov cx, MAX_FILE + 1        ; one byte more tells a file that is too large
        mov ah, 3Fh
        int 21h
        jc .close_failed
        cmp ax, MAX_FILE
        ja .close_failed
        mov [in_length], ax
        mov ah, 3Eh
        int 21h
.empty:
        clc
        ret
.close_failed:
        mov ah, 3Eh
        int 21h
        stc
        ret

; Builds out_text from in_text: lines that begin with the key of [new_line] are replaced by
; it (the first) or dropped (the others); the line is appended when there was none.
rewrite_text:
        mov si, in_text
        mov di, out_text
        mov byte [replaced], 0
.next_line:
        mov bx, in_text
        add bx, [in_length]
        cmp si, bx
        jae .end_of_text
        cmp byte [si], 1Ah          ; Ctrl-Z ends the text
        je .end_of_text
        call line_has_key           ; ZF: this line is one of ours
        jne .copy_line
        call skip_line
        cmp byte [replaced], 0
        jne .next_line
        mov byte [replaced], 1
        call emit_new_line
        jmp .next_line
.copy_line:
        cmp si, bx
        jae .end_of_text
        lodsb
        cmp al, 1Ah
        je .end_of_text
        stosb
        cmp al, 10
        jne .copy_line
        jmp .next_line
.end_of_text:
        cmp byte [replaced], 0
        jne .done
        cmp di, out_text            ; the last line of the file may lack its CR LF
        je .append
        cmp byte [di - 1], 10
        je .append
        mov ax, 0A0Dh
        stosw
.append:
        call emit_new_line
.done:
        mov [out_end], di
        ret

; ZF set when the line at SI (BX = end of the text) starts, after blanks, with the key of
; [new_line]: its text up to and including the '=', compared without regard to case.
line_has_key:
        push si
.blanks:
        cmp si, bx
        jae .no
        cmp byte [si], ' '
        je .blank
        cmp byte [si], 9
        jne .compare
.blank:
        inc si
        jmp .blanks
.compare:
        mov dx, di
        mov di, [new_line]
.next:
        cmp si, bx
        jae .no_restore
        lodsb
        cmp al, 'a'
        jb .cased
        cmp al, 'z'
        ja .cased
        sub al, 'a' - 'A'
.cased:
        cmp al, [di]
        jne .no_restore
        inc di
        cmp al, '='
        jne .next
        mov di, dx
        pop si
        cmp al, al                  ; ZF
        ret
.no_restore:
        mov di, dx
.no:
        pop si
        or sp, sp                   ; clear ZF (SP is never 0 here)
        ret

; Moves SI past the end of the line (its LF), or to the end of the text (BX) or a Ctrl-Z.
skip_line:
        cmp si, bx
        jae .done
        cmp byte [si], 1Ah
        je .done
        lodsb
        cmp al, 10
        jne skip_line
.done:
        ret

; Writes [new_line] and CR LF at DI.
emit_new_line:
        push si
        mov si, [new_line]
        call copy_text
        mov ax, 0A0Dh
        stosw
        pop si
        ret

; Creates or replaces [file_path] with out_text. CF set when that fails.
write_file:
        mov dx, [file_path]
        mov cx, [out_end]
        sub cx, out_text
        mov si, out_text
        jmp write_whole_file

; ---- shared routines ----------------------------------------------------------------------
%include "dos_io.inc"

; ---- texts --------------------------------------------------------------------------------
msg_menu        db 13, 10
                db 'Monitor Selection', 13, 10
                db 13, 10
                db '  1  VGA                 640x480, 31.5 kHz', 13, 10
                db '  2  SVGA 800x600        35.2 kHz', 13, 10
                db '  3  SVGA 1024x768       48.4 kHz, non-interlaced', 13, 10
                db '  4  SVGA 1024x768       interlaced', 13, 10
                db '  5  Multi-frequency     1280x1024, 64 kHz', 13, 10
                db 13, 10
                db 'Choose the monitor type (1-5, Esc cancels): ', 0
type_names      dw name_1, name_2, name_3, name_4, name_5
name_1          db 'VGA', 0
name_2          db 'SVGA800', 0
name_3          db 'SVGA1024', 0
name_4          db 'SVGA1024I', 0
name_5          db 'MULTI1280', 0
msg_usage       db 'MONSEL: usage: MONSEL [/W:s | /T:n]   (s = seconds to wait 1 to 9,'
                db ' n = monitor type 1 to 5)', 13, 10, 0
msg_cancelled   db 'MONSEL: cancelled, nothing changed', 13, 10, 0
msg_timed_out   db 'MONSEL: no key pressed in time, nothing changed', 13, 10, 0
msg_recorded    db 13, 10, 'MONSEL: monitor recorded: ', 0
msg_file_failed db 'MONSEL: cannot update ', 0
msg_crlf        db 13, 10, 0
config_path     db 'C:\CONFIG.SYS', 0
autoexec_path   db 'C:\AUTOEXEC.BAT', 0
rem_line        db 'REM MONITOR='
rem_line_name   times 16 db 0
set_line        db 'SET MONITOR='
set_line_name   times 16 db 0
key_echo        db 0, 13, 10, 0
key_wait_ticks  dw KEY_WAIT_TICKS

MZ_DATA_END

psp_segment     resw 1
chosen_name     resw 1
file_path       resw 1
new_line        resw 1
in_length       resw 1
out_end         resw 1
replaced        resb 1
                MZ_EVEN
tail_text       resb 130
in_text         resb MAX_FILE + 2
out_text        resb OUT_BYTES

MZ_END
