-- Recursive fib(25) through a function call.
local function bench_fib(n)
    if n < 2 then return n end
    return bench_fib(n - 1) + bench_fib(n - 2)
end
return bench_fib(25)
