<?xml version="1.0"?>
<!-- A node-set variable declared in a loop: each pass holds every item,
     read once in that pass. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <out>
      <xsl:for-each select="/r/a">
        <xsl:variable name="all" select="/r/a"/>
        <xsl:if test="count($all) = position()"><last/></xsl:if>
      </xsl:for-each>
    </out>
  </xsl:template>
</xsl:stylesheet>
