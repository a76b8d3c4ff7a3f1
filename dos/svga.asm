; SVGA.EXE: the SVGA configuration tool of the TALVEN machine.
;
;   SVGA ON          probe the video BIOS and write \TALVEN\SVGADATA.PMI
;   SVGA ON INIT     the same, after setting the adapter to colour text mode 3 first
;
; The tool asks the VESA BIOS extensions of the video BIOS for the controller information
; (INT 10h AX=4F00h), which carries the list of the adapter's modes, then for every mode in
; that list its attributes (AX=4F01h). Every mode that the adapter marks as supported, that
; is a graphics mode and whose resolution and bits per pixel are reported becomes one line
; of the mode data file on the current drive:
;
;   Graphics Mode: 1024x768x256.<CR><LF>
;
; Colours: 4 bits per pixel -> 16, 8 -> 256, 15 -> 32K, 16 -> 64K (or 32K when the mode's
; colour masks add up to 15 bits), 24 and 32 -> 16M. Modes of any other depth are left out,
; a line that is already in the file is not written twice, and at most 128 lines are
; written (the reader of the file keeps no more).
;
; Errorlevels: 0 modes written; 1 wrong arguments; 2 no VESA BIOS; 3 the file could not be
; written; 4 the BIOS lists no usable graphics mode (the file is then left empty, so that no
; stale list from an earlier adapter survives).

%include "mz.inc"

MZ_PROGRAM main, 1024

MAX_LINES       equ 128
MAX_MODES       equ 512             ; entries of the BIOS mode list that are looked at
LINE_BYTES      equ 48              ; longest line: "Graphics Mode: 65535x65535x256." CR LF

; Mode attribute bits (AX=4F01h, word at offset 0).
ATTR_SUPPORTED  equ 01h             ; the mode works with the attached hardware
ATTR_EXTENDED   equ 02h             ; resolution and depth are given in the block
ATTR_GRAPHICS   equ 10h             ; graphics mode (clear: text mode)

; Fields of the mode information block.
MI_WIDTH        equ 12h
MI_HEIGHT       equ 14h
MI_BPP          equ 19h
MI_MODEL        equ 1Bh
MI_RED_SIZE     equ 1Fh
MI_GREEN_SIZE   equ 21h
MI_BLUE_SIZE    equ 23h
MODEL_DIRECT    equ 6               ; direct-colour memory model

; ---- entry --------------------------------------------------------------------------------
main:
        ; The loader leaves DS = ES = PSP. Keep the PSP for the command tail, then let DS
        ; and ES address our own segment for the rest of the run.
        mov ax, cs
        mov ds, ax
        mov [psp_segment], es
        call read_arguments
        jnc .arguments_ok
        mov si, msg_usage
        call print_error
        mov al, 1
        jmp exit

.arguments_ok:
        mov ax, cs
        mov es, ax
        cmp byte [init_requested], 0
        je .probe
        mov ax, 0003h               ; INIT: start from the standard colour text mode
        int 10h

.probe:
        call read_controller
        jnc .controller_ok
        mov si, msg_no_vesa
        call print_error
        mov al, 2
        jmp exit

.controller_ok:
        call collect_modes
        call write_mode_file
        jnc .written
        mov si, msg_write_failed
        call print_error
        mov si, data_path
        call print_error
        mov si, msg_crlf
        call print_error
        mov al, 3
        jmp exit

.written:
        cmp word [line_count], 0
        jne .report
        mov si, msg_no_modes
        call print_error
        mov al, 4
        jmp exit

.report:
        mov ax, [line_count]
        mov di, number_text
        call format_decimal
        mov byte [di], 0
        mov si, number_text
        call print_out
        mov si, msg_written
        call print_out
        mov si, data_path
        call print_out
        mov si, msg_crlf
        call print_out
        mov al, 0

exit:
        mov ah, 4Ch
        int 21h

; ---- arguments ----------------------------------------------------------------------------
; Copies the command tail out of the PSP in upper case and checks it: "ON" or "ON INIT",
; blanks and tabs around the words. Sets init_requested. CF set when the words are wrong.
read_arguments:
        push ds
        mov es, [psp_segment]
        mov cl, [es:80h]            ; tail length; the tail itself starts at 81h
        xor ch, ch
        cmp cx, 127
        jbe .length_ok
        mov cx, 127
.length_ok:
        mov si, 81h
        mov di, tail_text
.copy:
        jcxz .copied
        mov al, [es:si]
        inc si
        cmp al, 13                  ; the tail ends with CR
        je .copied
        cmp al, 'a'
        jb .store
        cmp al, 'z'
        ja .store
        sub al, 'a' - 'A'
.store:
        mov [di], al
        inc di
        dec cx
        jmp .copy
.copied:
        mov byte [di], 0
        pop ds
        mov ax, cs
        mov es, ax

        mov si, tail_text
        call next_word
        mov di, word_on
        call word_is
        jne .wrong
        call next_word
        jcxz .done                  ; "ON" alone
        mov di, word_init
        call word_is
        jne .wrong
        mov byte [init_requested], 1
        call next_word
        jcxz .done
.wrong:
        stc
        ret
.done:
        clc
        ret

; Skips blanks and tabs at DS:SI. Returns BX = start of the next word, CX = its length
; (0 at the end of the text) and SI just after it.
next_word:
.skip:
        mov al, [si]
        cmp al, ' '
        je .blank
        cmp al, 9
        jne .start
.blank:
        inc si
        jmp .skip
.start:
        mov bx, si
.scan:
        mov al, [si]
        cmp al, 0
        je .end
        cmp al, ' '
        je .end
        cmp al, 9
        je .end
        inc si
        jmp .scan
.end:
        mov cx, si
        sub cx, bx
        ret

; ZF set when the word BX/CX equals the zero-terminated text at DI. Keeps SI and CX.
word_is:
        push si
        push cx
        mov si, bx
.next:
        jcxz .at_end
        mov al, [di]
        cmp al, [si]
        jne .out
        inc si
        inc di
        dec cx
        jmp .next
.at_end:
        cmp byte [di], 0            ; equal only when the text ends here too
.out:
        pop cx
        pop si
        ret

; ---- controller information ---------------------------------------------------------------
; INT 10h AX=4F00h into controller_info, asking for the VBE 2.0 form of the block. Copies
; the mode list (it may lie inside the block, or in the BIOS) into mode_list, ended by
; 0FFFFh. CF set when there is no VESA BIOS.
read_controller:
        mov di, controller_info
        mov cx, 512 / 2
        xor ax, ax
        rep stosw
        mov word [controller_info], 'VB'
        mov word [controller_info + 2], 'E2'
        mov di, controller_info
        mov ax, 4F00h
        int 10h
        mov bx, cs                  ; a BIOS may change ES
        mov es, bx
        cmp ax, 004Fh               ; AL 4Fh: function supported, AH 0: it worked
        jne .none
        cmp word [controller_info], 'VE'
        jne .none
        cmp word [controller_info + 2], 'SA'
        jne .none

        push ds
        lds si, [controller_info + 0Eh] ; far pointer to the mode list
        mov di, mode_list
        mov cx, MAX_MODES
.copy:
        lodsw
        cmp ax, 0FFFFh
        je .copied
        stosw
        loop .copy
.copied:
        pop ds
        mov ax, 0FFFFh
        stosw
        clc
        ret
.none:
        stc
        ret

; ---- modes --------------------------------------------------------------------------------
; Asks for every mode of mode_list and appends its line to file_text (line_count lines,
; file_end just after the last one).
collect_modes:
        mov word [file_end], file_text
        mov word [line_count], 0
        mov si, mode_list
.next_mode:
        lodsw
        cmp ax, 0FFFFh
        je .done
        cmp word [line_count], MAX_LINES
        jae .done
        push si
        mov cx, ax
        call describe_mode
        jc .skip
        call add_line
.skip:
        pop si
        jmp .next_mode
.done:
        ret

; INT 10h AX=4F01h for mode CX; builds its line in line_text (CX = its length).
; CF set when the mode is not to be listed.
describe_mode:
        push cx
        mov di, mode_info
        mov cx, 256 / 2
        xor ax, ax
        rep stosw                   ; a VBE 1.x BIOS fills only the start of the block
        pop cx
        mov di, mode_info
        mov ax, 4F01h
        int 10h
        mov bx, cs
        mov es, bx
        cmp ax, 004Fh
        jne .skip
        mov ax, [mode_info]
        test ax, ATTR_SUPPORTED
        jz .skip
        test ax, ATTR_GRAPHICS
        jz .skip
        test ax, ATTR_EXTENDED
        jz .skip

        call colour_text            ; BX = colour text, or CF
        jc .skip
        push bx
        mov si, text_prefix
        mov di, line_text
        call copy_text
        mov ax, [mode_info + MI_WIDTH]
        call format_decimal
        mov al, 'x'
        stosb
        mov ax, [mode_info + MI_HEIGHT]
        call format_decimal
        mov al, 'x'
        stosb
        pop si
        call copy_text
        mov si, text_suffix
        call copy_text
        mov cx, di
        sub cx, line_text
        clc
        ret
.skip:
        stc
        ret

; BX = the colour text of the mode in mode_info, CF set when its depth is not one we name.
colour_text:
        mov al, [mode_info + MI_BPP]
        mov bx, colours_16
        cmp al, 4
        je .found
        mov bx, colours_256
        cmp al, 8
        je .found
        mov bx, colours_32k
        cmp al, 15
        je .found
        cmp al, 16
        je .sixteen
        mov bx, colours_16m
        cmp al, 24
        je .found
        cmp al, 32
        je .found
        stc
        ret
.sixteen:
        ; Some BIOSes report a 5:5:5 mode with 16 bits per pixel; the colour masks tell.
        mov bx, colours_64k
        cmp byte [mode_info + MI_MODEL], MODEL_DIRECT
        jne .found
        mov al, [mode_info + MI_RED_SIZE]
        add al, [mode_info + MI_GREEN_SIZE]
        add al, [mode_info + MI_BLUE_SIZE]
        cmp al, 15
        jne .found
        mov bx, colours_32k
.found:
        clc
        ret

; Appends line_text (CX bytes) to file_text unless the same line is there already.
add_line:
        mov bx, file_text
.compare:
        cmp bx, [file_end]
        jae .append
        mov si, line_text
        mov di, bx
        push cx
        repe cmpsb
        pop cx
        je .duplicate
.to_next_line:                      ; every line ends with LF
        cmp byte [bx], 10
        je .line_end
        inc bx
        jmp .to_next_line
.line_end:
        inc bx
        jmp .compare
.duplicate:
        ret
.append:
        mov si, line_text
        mov di, [file_end]
        rep movsb
        mov [file_end], di
        inc word [line_count]
        ret

; ---- the mode data file -------------------------------------------------------------------
; Creates \TALVEN on the current drive when it is missing and writes file_text to
; \TALVEN\SVGADATA.PMI, replacing an earlier file. CF set when the file cannot be written.
write_mode_file:
        mov ah, 19h                 ; current drive, 0 = A
        int 21h
        add al, 'A'
        mov [dir_path], al
        mov [data_path], al
        mov dx, dir_path
        mov ah, 39h                 ; make directory; it failing because it exists is fine,
        int 21h                     ; any other failure shows when the file is created
        mov dx, data_path
        mov cx, [file_end]
        sub cx, file_text
        mov si, file_text
        jmp write_whole_file

; Writes AX in decimal at DI; DI ends after the digits.
format_decimal:
        mov bx, 10
        xor cx, cx
.divide:
        xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .divide
.emit:
        pop ax
        add al, '0'
        stosb
        loop .emit
        ret

; ---- shared routines ----------------------------------------------------------------------
%include "dos_io.inc"

; ---- texts --------------------------------------------------------------------------------
word_on         db 'ON', 0
word_init       db 'INIT', 0
text_prefix     db 'Graphics Mode: ', 0
text_suffix     db '.', 13, 10, 0
colours_16      db '16', 0
colours_256     db '256', 0
colours_32k     db '32K', 0
colours_64k     db '64K', 0
colours_16m     db '16M', 0
dir_path        db 'C:\TALVEN', 0
data_path       db 'C:\TALVEN\SVGADATA.PMI', 0
msg_usage       db 'SVGA: usage: SVGA ON [INIT]', 13, 10, 0
msg_no_vesa     db 'SVGA: no VESA BIOS found', 13, 10, 0
msg_no_modes    db 'SVGA: the VESA BIOS lists no usable graphics mode', 13, 10, 0
msg_write_failed db 'SVGA: cannot write ', 0
msg_written     db ' graphics modes written to ', 0
msg_crlf        db 13, 10, 0

MZ_DATA_END

psp_segment     resw 1
init_requested  resb 1
                MZ_EVEN
line_count      resw 1
file_end        resw 1
number_text     resb 8
tail_text       resb 130
line_text       resb LINE_BYTES
controller_info resb 512
mode_info       resb 256
mode_list       resw MAX_MODES + 1
file_text       resb MAX_LINES * LINE_BYTES

MZ_END
