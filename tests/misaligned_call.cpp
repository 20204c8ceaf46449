#include "tests/misaligned_call.h"

#if defined(TAVRIN_HAVE_MISALIGNED_CALL)

// Arguments at 8(%ebp): worker, index, count, live, frame, misalign. The four worker arguments
// sit at the stack pointer at the call, which is the 16-byte boundary minus `misalign`.
asm(R"(
    .text
    .globl _CallWithMisalignedStack
_CallWithMisalignedStack:
    pushl %ebp
    movl %esp, %ebp
    andl $-16, %esp
    subl 28(%ebp), %esp
    subl $16, %esp
    movl 12(%ebp), %eax
    movl %eax, 0(%esp)
    movl 16(%ebp), %eax
    movl %eax, 4(%esp)
    movl 20(%ebp), %eax
    movl %eax, 8(%esp)
    movl 24(%ebp), %eax
    movl %eax, 12(%esp)
    call *8(%ebp)
    movl %ebp, %esp
    popl %ebp
    ret
)");

uint16_t X87ControlWord() {
    uint16_t control;
    asm volatile("fnstcw %0" : "=m"(control));
    return control;
}

void SetX87ControlWord(uint16_t control) { asm volatile("fldcw %0" : : "m"(control)); }

#endif
