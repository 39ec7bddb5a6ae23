function main(text)
    local lines = {}
    for line in (text .. "\n"):gmatch("(.-)\r?\n") do
        lines[#lines + 1] = line:match("^%s*(.-)%s*$")
    end
    return table.concat(lines, "\n")
end
